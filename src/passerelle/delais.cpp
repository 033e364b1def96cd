#include <cstdlib>
#include <string>

#include "passerelle/passerelle.h"

namespace qel::passerelle {

Delais delais_depuis(std::string_view reglage) {
  Delais d;
  struct Champ {
    std::string_view nom;
    milliseconds Delais::*membre;
  };
  static constexpr Champ champs[] = {
      {"prete_enfant", &Delais::prete_enfant},   {"prete_service", &Delais::prete_service},
      {"pause_prete", &Delais::pause_prete},     {"connexion", &Delais::connexion},
      {"sante", &Delais::sante},                 {"capacites", &Delais::capacites},
      {"arret_sigint", &Delais::arret_sigint},   {"arret_sigterm", &Delais::arret_sigterm},
      {"arret_final", &Delais::arret_final},     {"pas_pid", &Delais::pas_pid},
      {"sortie_sigint", &Delais::sortie_sigint}, {"sortie_sigterm", &Delais::sortie_sigterm},
      {"pas_sortie", &Delais::pas_sortie},       {"surveillance", &Delais::surveillance},
  };
  while (!reglage.empty()) {
    auto virgule = reglage.find(',');
    std::string_view entree = reglage.substr(0, virgule);
    reglage = virgule == std::string_view::npos ? std::string_view{} : reglage.substr(virgule + 1);
    auto egal = entree.find('=');
    if (egal == std::string_view::npos) continue;
    std::string_view nom = entree.substr(0, egal);
    std::string valeur(entree.substr(egal + 1));
    if (valeur.empty() || valeur.find_first_not_of("0123456789") != std::string::npos || valeur.size() > 9) continue;
    for (const auto& c : champs)
      if (c.nom == nom) d.*c.membre = milliseconds(std::stoll(valeur));
  }
  return d;
}

const Delais& delais() {
  static const Delais d = [] {
    const char* v = std::getenv("QEL_DESKTOP_TEST_DELAIS");
    return v ? delais_depuis(v) : Delais{};
  }();
  return d;
}

}  // namespace qel::passerelle
