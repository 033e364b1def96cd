#pragma once
// The one piece of native state shared for the life of the process. It only groups the features' own states;
// a command's body receives the parts the command description names for it, never this whole.
#include <memory>
#include <optional>

#include "commandes/instantane.h"
#include "distant/connexion.h"
#include "installation/suivi.h"
#include "journal/journal.h"
#include "lib/chemins.h"
#include "lib/runtime.h"
#include "maj/maj.h"
#include "passerelle/gere.h"
#include "reglages/reglages.h"

namespace qel::commandes {

struct Etat {
  const Chemins chemins;
  passerelle::Passerelle passerelle;
  installation::Installation installation;
  distant::Connexion connexion;
  maj::EmplacementMaj maj;
  maj::ArretMaj arret_maj;
  reglages::FichierReglages fichier_reglages;
  journal::FichierJournal fichier_journal;
  // The snapshot's view over the parts above.
  Instantane instantane;

  explicit Etat(Chemins c)
      : chemins(c),
        passerelle(c),
        installation(c),
        connexion(c),
        fichier_reglages(c.dossier_app),
        fichier_journal(c.dossier_app),
        instantane(chemins, passerelle, connexion) {}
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
