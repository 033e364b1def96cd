#include "commandes/arguments.h"
#include "commandes/corps.h"
#include "installation/analyse.h"
#include "installation/espace.h"
#include "installation/installation.h"
#include "rapport/rapport.h"

namespace qel::commandes::cmd {

awaitable<Resultat<Reponse>> installer_qel(const Appel& a) {
  auto etat = arg_etat(a);
  if (!etat) co_return std::move(etat).erreur();
  auto version = arg_texte_ou_nul(a, "version");
  if (!version) co_return std::move(version).erreur();
  auto r = co_await installation::demander_installation((*etat)->installation, (*etat)->passerelle, *version);
  if (!r) co_return std::move(r).erreur();
  co_return Reponse::nul();
}

awaitable<Resultat<Reponse>> annuler_installation(const Appel& a) {
  auto etat = arg_etat(a);
  if (!etat) co_return std::move(etat).erreur();
  co_await installation::annuler_installation((*etat)->installation);
  co_return Reponse::nul();
}

Resultat<Reponse> verifier_espace(const Appel& a) {
  auto etat = arg_etat(a);
  if (!etat) return std::move(etat).erreur();
  return Reponse::json(installation::bilan_en_json(installation::verifier_espace((*etat)->chemins.prefixe)));
}

Resultat<Reponse> rapport_installeur(const Appel& a) {
  if (auto v = verifier_arguments(a, {}); !v) return std::move(v).erreur();
  auto r = installation::rapport_memorise();
  if (!r) return Reponse::nul();
  return Reponse::json(rapport::rapport_en_json(*r));
}

}  // namespace qel::commandes::cmd
