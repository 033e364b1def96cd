#pragma once
// Where the gateway is for one command: the local assistant's API, or the live connection to the server that
// serveur.json records. Resolved afresh for every command, never kept.
#include "api/client.h"
#include "distant/connexion.h"
#include "lib/erreur.h"
#include "lib/runtime.h"

namespace qel::conversations {

inline constexpr const char* TEXTE_NON_CONNECTE =
    "Le serveur Qel n’est pas encore connecté : patientez un instant, ou Réglages › Qel › Se reconnecter.";
inline constexpr const char* TEXTE_API_LOCALE_ABSENTE =
    "L’API locale de Qel n’est pas encore configurée : démarrez Qel depuis l’application.";

// Remote mode: the live connection's address and key (its lock held only to copy them), else its last
// reachability error or TEXTE_NON_CONNECTE; a failed last probe does not stop a request. Local mode: the .env
// settings read now, else TEXTE_API_LOCALE_ABSENTE. Files are read on the blocking pool.
awaitable<Resultat<api::CibleApi>> cible_api(distant::Connexion& connexion);

}  // namespace qel::conversations
