#include "commandes/arguments.h"
#include "commandes/corps.h"
#include "commandes/instantane.h"
#include "lib/temps.h"
#include "passerelle/passerelle.h"
#include "rapport/envoi.h"
#include "rapport/nettoyage.h"
#include "rapport_auto/rapport_auto.h"

// The page's report commands: preview, cleaning, sending, consent and the interface's own errors.
namespace qel::commandes::cmd {

namespace {

// The word a report gives to the status of the gateway the application manages.
std::string libelle_rapport(passerelle::StatutPasserelle s) {
  using passerelle::StatutPasserelle;
  switch (s) {
    case StatutPasserelle::arretee: return "arrêtée";
    case StatutPasserelle::demarrage: return "en démarrage";
    case StatutPasserelle::prete: return "prête";
    case StatutPasserelle::erreur: return "en erreur";
    case StatutPasserelle::externe: return "lancée hors de l’application";
  }
  return "inconnu";
}

}  // namespace

awaitable<Resultat<Reponse>> preparer_rapport(const Appel& a) {
  auto etat = arg_etat(a);
  if (!etat) co_return std::move(etat).erreur();
  auto etape = arg_texte(a, "etape");
  if (!etape) co_return std::move(etape).erreur();
  auto message = arg_texte(a, "message");
  if (!message) co_return std::move(message).erreur();
  Etat& e = **etat;
  std::string libelle;
  {
    auto p = co_await e.passerelle.prendre();
    passerelle::verifier_fin_passerelle(*p, e.chemins.dossier_app);
    libelle = libelle_rapport(p->statut);
  }
  // Reads the log and os-release: on the blocking pool, after the gateway's lock is released.
  auto construire = [&] { return rapport::construire_rapport(e.chemins, libelle, *etape, *message); };
  rapport::Rapport r = co_await bloquant(construire);
  co_return Reponse::json(rapport::rapport_en_json(r));
}

awaitable<Resultat<Reponse>> envoyer_rapport(const Appel& a) {
  auto etat = arg_etat(a);
  if (!etat) co_return std::move(etat).erreur();
  auto brut = arg_objet(a, "rapport");
  if (!brut) co_return std::move(brut).erreur();
  auto r = rapport::lire_rapport(*brut);
  if (!r) co_return erreur_argument(a, "rapport", r.erreur().texte);
  auto reference = co_await rapport::envoyer_rapport(std::move(*r), (*etat)->chemins);
  if (!reference) co_return std::move(reference).erreur();
  co_return Reponse::json(nlohmann::json{{"id", *reference}});
}

Resultat<Reponse> nettoyer_texte(const Appel& a) {
  auto etat = arg_etat(a);
  if (!etat) return std::move(etat).erreur();
  auto texte = arg_texte(a, "texte");
  if (!texte) return std::move(texte).erreur();
  const Chemins& c = (*etat)->chemins;
  return Reponse::json(nlohmann::json(rapport::nettoyer(*texte, c.home, rapport::secrets_connus(c.qel_home))));
}

awaitable<Resultat<Reponse>> decider_rapports_automatiques(const Appel& a) {
  auto etat = arg_etat(a);
  if (!etat) co_return std::move(etat).erreur();
  auto automatique = arg_booleen(a, "automatique");
  if (!automatique) co_return std::move(automatique).erreur();
  Etat& e = **etat;
  const bool choix = *automatique;
  auto decider = [&e, choix] { return rapport_auto::decider_rapports_automatiques(e.chemins, choix, maintenant()); };
  auto decision = co_await bloquant(decider);
  if (!decision) co_return Erreur(erreur_en_texte(std::move(decision).erreur()));
  co_await emettre_etat(e);
  nlohmann::ordered_json j;
  j["automatique"] = decision->automatique;
  j["decide_le"] = decision->decide_le;
  j["source"] = decision->source;
  co_return Reponse::json(j);
}

awaitable<Resultat<Reponse>> signaler_erreur_interface(const Appel& a) {
  auto etat = arg_etat(a);
  if (!etat) co_return std::move(etat).erreur();
  auto message = arg_texte(a, "message");
  if (!message) co_return std::move(message).erreur();
  auto pile = arg_texte_ou_nul(a, "pile");
  if (!pile) co_return std::move(pile).erreur();
  Etat& e = **etat;
  std::string libelle;
  {
    auto p = co_await e.passerelle.prendre();
    libelle = libelle_rapport(p->statut);
  }
  const std::string texte = rapport_auto::texte_erreur_interface(*message, *pile);
  auto signaler = [&] { return rapport_auto::signaler_auto(e.chemins, "interface", libelle, texte); };
  co_return Reponse::json(nlohmann::json(co_await bloquant(signaler)));
}

}  // namespace qel::commandes::cmd
