#include "commandes/instantane.h"

#include "commandes/arguments.h"
#include "commandes/corps.h"
#include "lib/evenements.h"

namespace qel::commandes {

awaitable<nlohmann::ordered_json> calculer_etat(Etat& etat) {
  nlohmann::ordered_json j;
  j["plateforme"] = "linux";
  j["versionApp"] = QEL_VERSION;
  j["installe"] = false;
  j["installationIncomplete"] = nullptr;
  j["versionQel"] = nullptr;
  j["lanceur"] = texte_chemin(etat.chemins.lanceur);
  j["qelHome"] = texte_chemin(etat.chemins.qel_home);
  j["configure"] = false;
  j["modele"] = nullptr;
  j["modeAccords"] = nullptr;
  nlohmann::ordered_json p;
  {
    auto g = co_await etat.passerelle.prendre();
    p["statut"] = std::string(nom_statut(g->statut));
    p["port"] = 8642;
    p["gereeParApp"] = false;
    p["message"] = g->message ? nlohmann::ordered_json(*g->message) : nlohmann::ordered_json();
  }
  j["passerelle"] = p;
  j["premierLancement"] = true;
  j["installationPossible"] = true;
  j["raisonInstallationImpossible"] = nullptr;
  j["rapportsAutomatiques"] = nullptr;
  j["connexion"] = {{"mode", "local"}, {"libelle", nullptr}, {"nom", nullptr}, {"versionServeur", nullptr},
                    {"trousseau", true}};
  j["copieAbimee"] = nullptr;
  co_return j;
}

awaitable<nlohmann::ordered_json> emettre_etat(Etat& etat) {
  auto j = co_await calculer_etat(etat);
  emettre("qel://etat", j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
  co_return j;
}

namespace cmd {

awaitable<Resultat<Reponse>> etat_qel(const Appel& a) {
  auto etat = arg_etat(a);
  if (!etat) co_return std::move(etat).erreur();
  co_return Reponse::json(co_await calculer_etat(**etat));
}

}  // namespace cmd
}  // namespace qel::commandes
