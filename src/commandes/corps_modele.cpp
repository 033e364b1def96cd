#include <string>

#include "commandes/arguments.h"
#include "commandes/corps.h"
#include "commandes/instantane.h"
#include "lib/texte.h"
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

awaitable<Resultat<Reponse>> ecrire_mode_accords(const Appel&, ArgumentsEcrireModeAccords args) {
  const std::string& mode = args.mode;
  if (mode != "manual" && mode != "smart" && mode != "off")
    co_return Erreur("Mode d’accord inconnu : " + abreger(mode));
  Etat& e = args.etat;
  auto lire_serveur = [&e] { return distant::lire_serveur(e.chemins.dossier_app); };
  auto serveur = co_await bloquant(lire_serveur);
  if (distant::distant(serveur))
    co_return Erreur(
        "Qel tourne sur votre serveur : son mode d’accord se règle là-bas (qel config set approvals.mode).");
  QEL_CO_ESSAYER_VIDE(co_await outil::ecrire_config(e.chemins, "approvals.mode", mode));
  co_await emettre_etat(e);
  co_return Reponse::nul();
}

awaitable<Resultat<Reponse>> enregistrer_modele(const Appel& a, ArgumentsEnregistrerModele args) {
  QEL_CO_ESSAYER(config, lire_config(a, args.config));
  Etat& e = args.etat;
  QEL_CO_ESSAYER_VIDE(co_await modele::enregistrer_modele(e.chemins, e.passerelle, config));
  co_await emettre_etat(e);
  co_return Reponse::nul();
}

awaitable<Resultat<Reponse>> verifier_modele(const Appel& a, ArgumentsVerifierModele args) {
  QEL_CO_ESSAYER(config, lire_config(a, args.config));
  QEL_CO_ESSAYER(v, co_await modele::verifier(std::move(config), modele::AdressesFournisseurs::depuis_environnement()));
  co_return Reponse::json(en_json(v));
}

}  // namespace qel::commandes::cmd
