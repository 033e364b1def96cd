/*
 * Settles which gateway a command talks to and packs its address and key into an api::CibleApi, or
 * gives a text to show instead. The mode is read first and only its branch runs: a remote failure
 * never falls back to the local API.
 */
#include "conversations/cible.h"

#include "config/config.h"

namespace qel::conversations {

awaitable<Resultat<api::CibleApi>> cible_api(distant::Connexion& connexion) {
  const Chemins& chemins = connexion.chemins;
  auto lire_mode = [&chemins] { return distant::distant(distant::lire_serveur(chemins.dossier_app)); };
  if (co_await bloquant(lire_mode)) {
    std::optional<std::string> url, cle, erreur;
    {
      auto c = co_await connexion.prendre();
      url = c->url_base;
      cle = c->cle;
      erreur = c->derniere_erreur;
    }
    // Both halves are needed. The error was copied in the same scope as them, so it describes the
    // same state.
    if (!url || !cle) {
      Resultat<api::CibleApi> echec = Erreur(erreur.value_or(TEXTE_NON_CONNECTE));
      co_return echec;
    }
    Resultat<api::CibleApi> cible = api::CibleApi{*url, *cle, distant::nom_poste(), true};
    co_return cible;
  }
  auto lire_api = [&chemins] { return config::api_locale(chemins.qel_home); };
  config::ApiLocale api = co_await bloquant(lire_api);
  if (!api.cle) {
    Resultat<api::CibleApi> echec = Erreur(TEXTE_API_LOCALE_ABSENTE);
    co_return echec;
  }
  Resultat<api::CibleApi> cible = api::CibleApi{api::url_base_api(api), *api.cle, std::nullopt, false};
  co_return cible;
}

}  // namespace qel::conversations
