#pragma once
// The status snapshot `EtatQel`, computed afresh each time from the files and from the parts of the shared state
// it reads: a command that publishes it receives this view, not the whole state.
#include "distant/connexion.h"
#include "lib/chemins.h"
#include "lib/contrat_types.h"
#include "lib/runtime.h"
#include "passerelle/gere.h"

namespace qel::commandes {

// What the snapshot reads, held by the shared state beside the parts themselves.
class Instantane {
 public:
  Instantane(const Chemins& chemins, passerelle::Passerelle& passerelle, distant::Connexion& connexion)
      : chemins(chemins), passerelle(passerelle), connexion(connexion) {}
  Instantane(const Instantane&) = delete;
  Instantane& operator=(const Instantane&) = delete;

  const Chemins& chemins;
  passerelle::Passerelle& passerelle;
  distant::Connexion& connexion;
};

// The status snapshot. Never fails.
awaitable<EtatQel> calculer_etat(const Instantane& instantane);
// Computes the snapshot and pushes it as the page's status event; returns what it pushed.
awaitable<EtatQel> emettre_etat(const Instantane& instantane);

}  // namespace qel::commandes
