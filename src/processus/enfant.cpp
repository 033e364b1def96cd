/*
 * Starts children with posix_spawn and follows them through a pidfd. Enfant::lancer resolves the
 * program, queues the descriptor changes the child is to make, spawns it and gives the handle our
 * pipe ends. From then on statut_ is the shared state: essayer_attendre fills it when it reaps the
 * child, attendre repeats that call until it succeeds, and the signalling methods and the
 * destructor leave the pid alone once it is set. ProcessusTenu offers a similar watch, without
 * reaping, for processes that are not our children.
 */
#include "processus/enfant.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>

#include "lib/systeme.h"

extern char** environ;

namespace qel::processus {

namespace {

int pidfd_ouvrir(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

struct Tube {
  Descripteur lecture, ecriture;
};

StatutSortie depuis_siginfo(const siginfo_t& info) {
  StatutSortie s;
  // si_status holds the exit code only for CLD_EXITED; otherwise it is a signal number, so exactly
  // one of the two fields is set.
  if (info.si_code == CLD_EXITED)
    s.code = info.si_status;
  else
    s.signal = info.si_status;
  return s;
}

}  // namespace

std::vector<std::string> environnement_actuel() {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
  return env;
}

std::optional<fs::path> trouver_programme(const std::string& nom, const std::string& path) {
  if (nom.find('/') != std::string::npos) return fs::path(nom);
  std::stringstream ss(path);
  std::string dossier;
  while (std::getline(ss, dossier, ':')) {
    // An empty entry, as in "/usr/bin::/bin", is skipped rather than read as the current
    // directory.
    if (dossier.empty()) continue;
    fs::path p = fs::path(dossier) / nom;
    // Directories usually pass X_OK as well, hence the second test.
    if (::access(p.c_str(), X_OK) == 0 && !fs::is_directory(p)) return p;
  }
  return std::nullopt;
}

Resultat<std::unique_ptr<Enfant>> Enfant::lancer(OptionsEnfant o) {
  fs::path programme = o.programme;
  if (!programme.has_parent_path()) {
    std::string path;
    // The search uses the PATH the child will get, not necessarily ours. If the list has several
    // PATH entries the last one wins; with none, the path stays empty and the result is ENOENT.
    const auto& env = o.environnement ? *o.environnement : environnement_actuel();
    for (const auto& e : env)
      if (e.starts_with("PATH=")) path = e.substr(5);
    auto trouve = trouver_programme(programme.string(), path);
    if (!trouve) return erreur_systeme(ENOENT);
    programme = *trouve;
  }

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  // Frees both spawn objects on every return below, early errors included.
  struct Nettoyage {
    posix_spawn_file_actions_t* a;
    posix_spawnattr_t* t;
    ~Nettoyage() {
      posix_spawn_file_actions_destroy(a);
      posix_spawnattr_destroy(t);
    }
  } nettoyage{&actions, &attr};

  // The child's ends are closed here once it has them; ours go to the handle.
  Tube tubes[3];
  const Flux* flux[3] = {&o.entree, &o.sortie, &o.erreur};
  int nul = -1;
  for (int i = 0; i < 3; ++i) {
    switch (flux[i]->type) {
      case Flux::herite: break;
      case Flux::nul:
        posix_spawn_file_actions_addopen(&actions, i, "/dev/null", i == 0 ? O_RDONLY : O_WRONLY, 0);
        break;
      case Flux::descripteur: posix_spawn_file_actions_adddup2(&actions, flux[i]->fd, i); break;
      case Flux::tube: {
        int p[2];
        // Close-on-exec keeps both ends out of other programs started meanwhile; the copy that
        // dup2 makes in this child does not carry the flag.
        if (::pipe2(p, O_CLOEXEC) != 0) return erreur_systeme(errno);
        tubes[i].lecture.reset(p[0]);
        tubes[i].ecriture.reset(p[1]);
        posix_spawn_file_actions_adddup2(&actions, i == 0 ? p[0] : p[1], i);
        break;
      }
    }
  }
  (void)nul;
  // Nothing of ours leaks into the child (a gateway may outlive us with our X or D-Bus sockets otherwise), but
  // the descriptor it is to keep.
  Descripteur garde;
  if (o.descripteur_garde >= 0) {
    // Another number first: a duplicate onto itself would keep its close-on-exec flag.
    garde.reset(::fcntl(o.descripteur_garde, F_DUPFD_CLOEXEC, 4));
    if (!garde) return erreur_systeme(errno);
    // Actions run in the order they were added: the copy to 3 must come before the close from 4
    // up, which also removes the temporary duplicate.
    posix_spawn_file_actions_adddup2(&actions, garde.get(), 3);
    posix_spawn_file_actions_addclosefrom_np(&actions, 4);
  } else {
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  }
  if (o.dossier) posix_spawn_file_actions_addchdir_np(&actions, o.dossier->c_str());

  // The child starts with every signal at its default and none blocked, whatever this process set.
  sigset_t tous, aucun;
  sigfillset(&tous);
  sigemptyset(&aucun);
  posix_spawnattr_setsigdefault(&attr, &tous);
  posix_spawnattr_setsigmask(&attr, &aucun);
  short drapeaux = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (o.nouveau_groupe) {
    drapeaux |= POSIX_SPAWN_SETPGROUP;
    // 0 makes the child's own pid its group id, which is why signaler_groupe can use -pid_.
    posix_spawnattr_setpgroup(&attr, 0);
  }
  posix_spawnattr_setflags(&attr, drapeaux);

  std::vector<std::string> args;
  // argv[0] stays the name as the caller gave it, not the path that was found.
  args.push_back(o.programme.string());
  for (auto& a : o.arguments) args.push_back(a);
  std::vector<char*> argv;
  // These pointers lead into the strings of args, so args must be complete first: a later
  // push_back could move them.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = o.environnement ? *o.environnement : environnement_actuel();
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  int r = ::posix_spawn(&pid, programme.c_str(), &actions, &attr, argv.data(), envp.data());
  if (r != 0) return erreur_systeme(r);

  auto enfant = std::unique_ptr<Enfant>(new Enfant());
  enfant->pid_ = pid;
  enfant->groupe_ = o.nouveau_groupe;
  enfant->tuer_ = o.tuer_a_la_liberation;
  enfant->pidfd_.reset(pidfd_ouvrir(pid));
  // The child's ends close with `tubes` on return. A write end left open here would keep a reader
  // of the output from seeing its end.
  enfant->fd_entree_ = std::move(tubes[0].ecriture);
  enfant->fd_sortie_ = std::move(tubes[1].lecture);
  enfant->fd_erreur_ = std::move(tubes[2].lecture);
  return enfant;
}

Enfant::~Enfant() {
  if (!statut_ && tuer_ && pid_ > 1) {
    // The group first, for whatever the child started; then the child itself, in case it has left
    // the group.
    if (groupe_) ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    // A descriptor watched by the runtime shares its non-blocking flag with every dup of the pidfd, and a
    // non-blocking pidfd makes this wait fail with EAGAIN (leaving a zombie): wait in blocking mode.
    const int pidfd = pidfd_.get();
    if (int f = ::fcntl(pidfd, F_GETFL); f >= 0 && (f & O_NONBLOCK)) ::fcntl(pidfd, F_SETFL, f & ~O_NONBLOCK);
    siginfo_t info{};
    // Reaps the killed child so that no zombie remains; only an interrupted wait is repeated.
    while (::waitid(P_PIDFD, pidfd, &info, WEXITED) != 0 && errno == EINTR) {
    }
  }
}

std::optional<StatutSortie> Enfant::essayer_attendre() {
  // A child can be reaped only once, so later calls must answer from the stored status.
  if (statut_) return statut_;
  siginfo_t info{};
  if (::waitid(P_PIDFD, pidfd_.get(), &info, WEXITED | WNOHANG) != 0) return std::nullopt;
  // With WNOHANG, a child still running also returns 0 but leaves si_pid at 0, which is why info
  // starts zeroed.
  if (info.si_pid == 0) return std::nullopt;
  statut_ = depuis_siginfo(info);
  return statut_;
}

awaitable<StatutSortie> Enfant::attendre() {
  if (statut_) co_return *statut_;
  // The stream descriptor closes what it is given, so it gets a duplicate and the handle keeps its
  // own pidfd.
  int dup = ::fcntl(pidfd_.get(), F_DUPFD_CLOEXEC, 0);
  asio::posix::stream_descriptor d(co_await asio::this_coro::executor, dup);
  while (true) {
    // Tried before each wait: a child that has already ended returns at once, and a wake-up only
    // says that reaping can be tried.
    if (auto s = essayer_attendre()) co_return *s;
    asio::error_code ec;
    co_await d.async_wait(asio::posix::stream_descriptor::wait_read, asio::redirect_error(asio::use_awaitable, ec));
    if (ec && ec != asio::error::operation_aborted) {
      // The descriptor failed: fall back to polling rather than losing the exit.
      co_await dormir(std::chrono::milliseconds(100));
    }
  }
}

std::optional<ProcessusTenu> ProcessusTenu::tenir(pid_t pid) {
  if (pid <= 1) return std::nullopt;
  Descripteur fd(pidfd_ouvrir(pid));
  if (!fd) return std::nullopt;
  return ProcessusTenu(std::move(fd));
}

bool ProcessusTenu::termine() const {
  pollfd p{pidfd_.get(), POLLIN, 0};
  int r;
  while ((r = ::poll(&p, 1, 0)) < 0 && errno == EINTR) {
  }
  // A pidfd turns readable when its process ends; the zero timeout makes this a look, not a wait.
  return r > 0;
}

bool ProcessusTenu::signaler(int sig) const {
  return ::syscall(SYS_pidfd_send_signal, pidfd_.get(), sig, nullptr, 0) == 0;
}

bool Enfant::signaler(int sig) {
  if (statut_ || pid_ <= 1) return false;
  return ::syscall(SYS_pidfd_send_signal, pidfd_.get(), sig, nullptr, 0) == 0;
}

bool Enfant::signaler_groupe(int sig) {
  // Without a group of its own, no group bears the child's pid, so there is nothing to signal.
  if (statut_ || pid_ <= 1 || !groupe_) return false;
  return ::kill(-pid_, sig) == 0;
}

awaitable<std::string> lire_tout(int fd) {
  asio::posix::stream_descriptor d(co_await asio::this_coro::executor, fd);
  std::string tout;
  char tampon[16384];
  while (true) {
    asio::error_code ec;
    size_t n = co_await d.async_read_some(asio::buffer(tampon), asio::redirect_error(asio::use_awaitable, ec));
    // Added before the error test so that bytes already read are kept; end of file and any other
    // error both end the loop and return the text so far.
    tout.append(tampon, n);
    if (ec) break;
  }
  co_return tout;
}

}  // namespace qel::processus
