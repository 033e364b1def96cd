#pragma once
// Child processes through posix_spawn and a pidfd: no shell, an explicit environment, optionally the leader
// of a process group of its own, default signal dispositions and an empty signal mask.
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/erreur.h"
#include "lib/runtime.h"
#include "lib/systeme.h"

namespace qel::processus {

namespace fs = std::filesystem;

// What a child's standard stream is connected to.
struct Flux {
  enum Type { herite, nul, tube, descripteur } type = nul;
  int fd = -1;  // for `descripteur`: duplicated into the child, still the caller's to close

  static Flux Herite() { return {herite, -1}; }
  static Flux Nul() { return {nul, -1}; }
  static Flux Tube() { return {tube, -1}; }
  static Flux Descripteur(int fd) { return {descripteur, fd}; }
};

struct OptionsEnfant {
  fs::path programme;                                     // absolute, or found in the PATH of `environnement`
  std::vector<std::string> arguments;                     // without argv[0]
  std::optional<std::vector<std::string>> environnement;  // "NOM=valeur"; none: this process's
  std::optional<fs::path> dossier;
  bool nouveau_groupe = false;  // leader of a process group of its own
  Flux entree = Flux::Nul();
  Flux sortie = Flux::Tube();
  Flux erreur = Flux::Tube();
  bool tuer_a_la_liberation = true;  // SIGKILL (to the group when it leads one) when the handle is dropped
  // Handed to the child as its descriptor 3, the only one past the standard streams: a lock that stays held as
  // long as the child, or any process it starts, still runs, even after this process is gone.
  int descripteur_garde = -1;
};

struct StatutSortie {
  std::optional<int> code;    // exit code when it exited
  std::optional<int> signal;  // the signal that killed it
  bool reussi() const { return code && *code == 0; }
};

class Enfant {
 public:
  static Resultat<std::unique_ptr<Enfant>> lancer(OptionsEnfant options);
  ~Enfant();
  Enfant(const Enfant&) = delete;
  Enfant& operator=(const Enfant&) = delete;

  pid_t pid() const { return pid_; }
  bool groupe() const { return groupe_; }
  // Readable once the child has ended (-1 when the kernel gave none); stays the handle's.
  int pidfd() const { return pidfd_.get(); }

  // The read ends of the `tube` streams; the caller takes them (and must close them).
  int prendre_sortie() { return fd_sortie_.release(); }
  int prendre_erreur() { return fd_erreur_.release(); }
  int prendre_entree() { return fd_entree_.release(); }

  // Non-blocking: the status once the child has ended (it is then reaped), else none.
  std::optional<StatutSortie> essayer_attendre();
  // Suspends the task until the child ends.
  awaitable<StatutSortie> attendre();
  // Whether it has been reaped already.
  std::optional<StatutSortie> statut() const { return statut_; }

  // Signals to the child, or to its process group; ignored once reaped (the pid may be reused).
  bool signaler(int sig);
  bool signaler_groupe(int sig);

 private:
  Enfant() = default;
  pid_t pid_ = -1;
  // Closed with the handle even when the child is left running (then reaped by nobody until this process
  // ends): its pidfd must not leak as well.
  Descripteur pidfd_;
  bool groupe_ = false;
  bool tuer_ = true;
  Descripteur fd_sortie_, fd_erreur_, fd_entree_;
  std::optional<StatutSortie> statut_;
};

// A process that is not our child, held by a pidfd from the moment it was found to be the one we want: its id
// can then be reused by no other process while we watch it, and its end is its true end (every thread gone,
// its descriptors closed), not the earlier moment its command line empties out while it exits.
class ProcessusTenu {
 public:
  // None when it has ended already, or the kernel gives no pidfd.
  static std::optional<ProcessusTenu> tenir(pid_t pid);
  bool termine() const;
  bool signaler(int sig) const;

 private:
  explicit ProcessusTenu(Descripteur fd) : pidfd_(std::move(fd)) {}
  Descripteur pidfd_;
};

// Looks a program name up in a PATH value ("a:b:c"); a name with a slash is returned as it is.
std::optional<fs::path> trouver_programme(const std::string& nom, const std::string& path);

// Reads a descriptor to its end on the runtime (the descriptor is closed afterwards).
awaitable<std::string> lire_tout(int fd);

// The process's environment as "NOM=valeur" entries.
std::vector<std::string> environnement_actuel();

}  // namespace qel::processus
