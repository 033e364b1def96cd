/*
 * Turns a text of named durations into a Delais: the struct's defaults stand, and each recognised
 * name overwrites one field through a table of member pointers. The result is built once and
 * shared for the life of the process.
 */
#include "lib/delais_test.h"
#include "passerelle/passerelle.h"

namespace qel::passerelle {

Delais delais_depuis(std::string_view reglage) {
  Delais d;
  struct Champ {
    std::string_view nom;
    milliseconds Delais::*membre;
  };
  static constexpr Champ champs[] = {
      {"prete_enfant", &Delais::prete_enfant},
      {"prete_service", &Delais::prete_service},
      {"pause_prete", &Delais::pause_prete},
      {"connexion", &Delais::connexion},
      {"sante", &Delais::sante},
      {"capacites", &Delais::capacites},
      {"arret_sigint", &Delais::arret_sigint},
      {"arret_sigterm", &Delais::arret_sigterm},
      {"arret_final", &Delais::arret_final},
      {"pas_pid", &Delais::pas_pid},
      {"sortie_sigint", &Delais::sortie_sigint},
      {"sortie_sigterm", &Delais::sortie_sigterm},
      {"pas_sortie", &Delais::pas_sortie},
      {"surveillance", &Delais::surveillance},
  };
  lire_delais_test(reglage, [&](std::string_view nom, milliseconds duree) {
    // A name missing from the table changes nothing; if a name comes twice, the later duration
    // wins.
    for (const auto& c : champs)
      if (c.nom == nom) d.*c.membre = duree;
  });
  return d;
}

const Delais& delais() {
  static const Delais d = delais_depuis(reglage_delais_test());
  return d;
}

}  // namespace qel::passerelle
