#pragma once
// The one piece of native state shared for the life of the process. It only groups the features' own states;
// a feature receives the parts it needs, never this whole.
#include <memory>
#include <optional>

#include "distant/connexion.h"
#include "installation/suivi.h"
#include "lib/chemins.h"
#include "lib/runtime.h"
#include "maj/maj.h"
#include "passerelle/gere.h"

namespace qel::commandes {

struct Etat {
  const Chemins chemins;
  passerelle::Passerelle passerelle;
  installation::Installation installation;
  distant::Connexion connexion;
  maj::EmplacementMaj maj;
  maj::ArretMaj arret_maj;

  explicit Etat(Chemins c) : chemins(c), passerelle(c), installation(c), connexion(c) {}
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
