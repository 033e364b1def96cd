#pragma once
// The switch of the live connection to one just established, and the answer of the connection commands.
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "distant/connexion.h"
#include "lib/contrat_types.h"
#include "lib/runtime.h"
#include "passerelle/gere.h"

namespace qel::distant {

// A connection just established, handed to `changer_connexion`.
struct NouvelleConnexion {
  std::string url_base;
  std::string cle;
  std::optional<std::string> version_serveur;
  std::unique_ptr<Liaison> liaison;
  bool trousseau_ok = false;
};

// Stops the gateway the application manages on this computer, closes the previous SSH session and tunnel,
// and makes `nouvelle` the live connection. Never fails.
awaitable<void> changer_connexion(Connexion& connexion, passerelle::Passerelle& passerelle, NouvelleConnexion nouvelle);
// With the `connexion` lock held by the caller: installs `nouvelle`, reachable and without error. A liaison
// still in the record is dropped, which stops its tunnel (callers close it first when they can wait).
void remplacer_connexion(ConnexionDistante& cx, NouvelleConnexion nouvelle);
// Under the lock: takes the liaison out and closes it, then resets the record to its initial value.
awaitable<void> vider_connexion(ConnexionDistante& cx);

// What the session needs from the user before a connection can go on (EmpreinteAConfirmer, MotDePasseDemande,
// PhraseDePasseDemandee with the key file's path), and the answer of the connection commands: connected with the
// new snapshot (Connecte), or an obstacle (ObstacleAResoudre). Records of the page's contract.
using qel::Connecte;
using qel::EmpreinteAConfirmer;
using qel::IssueConnexion;
using qel::MotDePasseDemande;
using qel::ObstacleAResoudre;
using qel::ObstacleConnexion;
using qel::PhraseDePasseDemandee;

// Compact JSON, "etape" first; an obstacle's object has "type" first.
std::string serialiser_issue_connexion(const IssueConnexion& issue);

}  // namespace qel::distant
