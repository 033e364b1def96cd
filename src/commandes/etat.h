#pragma once
#include <memory>
#include <optional>

#include "commandes/chemins.h"
#include "distant/connexion.h"
#include "installation/suivi.h"
#include "lib/runtime.h"
#include "maj/maj.h"
#include "passerelle/gere.h"

namespace qel::commandes {

// The one piece of native state shared for the life of the process.
struct Etat {
  Chemins chemins;
  Verrouille<PasserelleGeree> passerelle;
  std::shared_ptr<Verrouille<SuiviInstallation>> installation = std::make_shared<Verrouille<SuiviInstallation>>();
  Verrouille<distant::ConnexionDistante> connexion;
  Verrouille<std::optional<maj::MajEnAttente>> maj;

  explicit Etat(Chemins c) : chemins(std::move(c)) {}
};

// The application's state registry: one Etat, registered once by the setup hook.
// A second registration is refused (and the value dropped).
bool enregistrer_etat(std::unique_ptr<Etat> etat);
// Null before registration.
Etat* etat_enregistre();
// For tasks and callbacks: a missing state is a programming error.
Etat& etat_application();
[[noreturn]] void panique_etat_non_gere();

}  // namespace qel::commandes
