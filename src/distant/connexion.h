#pragma once
// The remote server connection as the rest of the program sees it: the record of serveur.json, its label,
// this computer's client name, and the live connection in the shared state.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "lib/chemins.h"
#include "lib/erreur.h"
#include "lib/runtime.h"

namespace qel::distant {

struct ReglageSsh {
  std::string utilisateur;
  std::string hote;
  uint16_t port = 22;
};

// The record of serveur.json.
struct Reglage {
  std::string mode = "local";  // "local", "ssh" or "direct"
  std::optional<std::string> version;
  std::optional<std::string> nom;
  std::optional<ReglageSsh> ssh;
  std::optional<std::string> url;
};

// Never fails: a missing, unreadable or invalid file gives the default record.
Reglage lire_serveur(const fs::path& dossier_app);
// Whether the assistant runs on a remote server (over SSH or reached directly) rather than on this computer.
inline bool distant(const Reglage& r) { return r.mode != "local"; }
std::optional<std::string> libelle_serveur(const Reglage& r);
std::string nom_poste();
std::string nom_poste_depuis(std::string_view nom_hote);

// The text a tunnel keeps of its last automatic-reconnection failure, shared with the status watcher.
struct TexteTunnel {
  std::mutex m;
  std::optional<std::string> texte;
};

// The live SSH session and tunnel (built with the remote connection).
struct SessionTunnel {
  std::shared_ptr<TexteTunnel> derniere_panne = std::make_shared<TexteTunnel>();
};

struct ConnexionDistante {
  std::optional<std::string> url_api;
  std::optional<std::string> cle_api;
  std::optional<std::string> version_serveur;
  std::optional<std::string> derniere_erreur;
  std::shared_ptr<SessionTunnel> session;
  bool trousseau_ok = false;
  bool joignable = false;
};

// The remote connection feature, one per process: the live connection behind its lock.
class Connexion : public Verrouille<ConnexionDistante> {
 public:
  explicit Connexion(Chemins c) : chemins(std::move(c)) {}
  Connexion(const Connexion&) = delete;
  Connexion& operator=(const Connexion&) = delete;

  const Chemins chemins;
};

// Re-establishes the recorded connection; the caller then computes and emits the new snapshot.
awaitable<Vide> reconnecter(Connexion& connexion);

}  // namespace qel::distant
