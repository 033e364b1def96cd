#include <string>

#include "commandes/arguments.h"
#include "commandes/corps.h"
#include "commandes/instantane.h"
#include "outil/ecriture.h"
#include "distant/connexion.h"
#include "modele/enregistrement.h"
#include "modele/verification.h"

namespace qel::commandes::cmd {

namespace {

Resultat<modele::ConfigModele> lire_config(const Appel& a, const nlohmann::json& brut) {
  auto config = modele::lire_config_modele(brut);
  if (!config) return erreur_argument(a, "config", config.erreur().texte);
  return config;
}

}  // namespace

awaitable<Resultat<Reponse>> ecrire_mode_accords(const Appel& a) {
  auto etat = arg_etat(a);
  if (!etat) co_return std::move(etat).erreur();
  auto mode = arg_texte(a, "mode");
  if (!mode) co_return std::move(mode).erreur();
  if (*mode != "manual" && *mode != "smart" && *mode != "off") co_return Erreur("Mode d’accord inconnu : " + *mode);
  Etat& e = **etat;
  auto lire_serveur = [&e] { return distant::lire_serveur(e.chemins.dossier_app); };
  auto serveur = co_await bloquant(lire_serveur);
  if (distant::distant(serveur))
    co_return Erreur(
        "Qel tourne sur votre serveur : son mode d’accord se règle là-bas (qel config set approvals.mode).");
  if (auto r = co_await outil::ecrire_config(e.chemins, "approvals.mode", *mode); !r) co_return std::move(r).erreur();
  co_await emettre_etat(e);
  co_return Reponse::nul();
}

awaitable<Resultat<Reponse>> enregistrer_modele(const Appel& a) {
  auto etat = arg_etat(a);
  if (!etat) co_return std::move(etat).erreur();
  auto brut = arg_objet(a, "config");
  if (!brut) co_return std::move(brut).erreur();
  auto config = lire_config(a, *brut);
  if (!config) co_return std::move(config).erreur();
  Etat& e = **etat;
  if (auto r = co_await modele::enregistrer_modele(e.chemins, e.passerelle, *config); !r)
    co_return std::move(r).erreur();
  co_await emettre_etat(e);
  co_return Reponse::nul();
}

awaitable<Resultat<Reponse>> verifier_modele(const Appel& a) {
  auto brut = arg_objet(a, "config");
  if (!brut) co_return std::move(brut).erreur();
  auto config = lire_config(a, *brut);
  if (!config) co_return std::move(config).erreur();
  auto v = co_await modele::verifier(std::move(*config), modele::AdressesFournisseurs::depuis_environnement());
  if (!v) co_return std::move(v).erreur();
  co_return Reponse::json(v->en_json());
}

}  // namespace qel::commandes::cmd
