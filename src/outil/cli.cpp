#include "outil/cli.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <variant>

#include "lib/systeme.h"
#include "lib/texte.h"

namespace qel::outil {

using namespace qel::processus;

namespace {

using horloge = std::chrono::steady_clock;

std::vector<std::string> decouper(std::string_view s) {
  std::vector<std::string> r;
  size_t debut = 0;
  while (true) {
    size_t fin = s.find(':', debut);
    r.emplace_back(s.substr(debut, fin == std::string_view::npos ? std::string_view::npos : fin - debut));
    if (fin == std::string_view::npos) return r;
    debut = fin + 1;
  }
}

void definir(std::vector<std::string>& env, std::string_view nom, std::string_view valeur) {
  std::string prefixe = std::string(nom) + "=";
  std::erase_if(env, [&](const std::string& e) { return e.starts_with(prefixe); });
  env.push_back(prefixe + std::string(valeur));
}

// Whatever is readable now, without waiting; false at the end of the stream or on a failure.
bool vider(int fd, std::string& dans) {
  char tampon[4096];
  while (true) {
    ssize_t n = ::read(fd, tampon, sizeof tampon);
    if (n > 0) {
      dans.append(tampon, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

// The login shell's PATH, or nothing on any failure (no shell, no exit within the limit, empty or not UTF-8).
std::optional<std::string> demander_au_shell(const std::optional<std::string>& shell_env,
                                             std::chrono::milliseconds delai, std::chrono::milliseconds pas) {
  std::string shell = "/bin/zsh";
  if (shell_env && !shell_env->empty() && shell_env->front() == '/' && utf8_valide(*shell_env)) shell = *shell_env;

  OptionsEnfant o;
  o.programme = shell;
  // A fixed script: the only thing the shell expands is its own $PATH.
  o.arguments = {"-l", "-c", "printf %s \"$PATH\""};
  o.entree = Flux::Nul();
  o.sortie = Flux::Tube();
  o.erreur = Flux::Nul();
  // Its own group, so that a hang in the user's profile is killed with everything it started.
  o.nouveau_groupe = true;
  o.tuer_a_la_liberation = true;
  auto lance = Enfant::lancer(std::move(o));
  if (!lance.ok()) return std::nullopt;
  auto enfant = std::move(*lance);
  Descripteur tube(enfant->prendre_sortie());
  const int fd = tube.get();
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);

  auto limite = horloge::now() + delai;
  std::string sortie;
  bool ouvert = true;
  bool termine = false;
  while (true) {
    if (ouvert) ouvert = vider(fd, sortie);
    if (!termine) termine = enfant->essayer_attendre().has_value();
    if (termine && !ouvert) break;
    if (horloge::now() >= limite) {
      // Ended but a descendant still holds the pipe: what the shell printed is already here.
      if (termine) break;
      return std::nullopt;  // the handle's release kills the group
    }
    if (ouvert) {
      pollfd p{fd, POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(pas.count()));
    } else {
      std::this_thread::sleep_for(pas);
    }
  }
  if (!utf8_valide(sortie)) return std::nullopt;
  auto rogne = rogner_unicode(sortie);
  if (rogne.empty()) return std::nullopt;
  return std::string(rogne);
}

std::string texte_arguments(const std::vector<std::string>& arguments) {
  size_t n = arguments.size();
  // The value of a setting may be a secret: the list stops at the setting's name.
  if (n >= 3 && arguments[0] == "config" && arguments[1] == "set") n = 3;
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    if (i) s += ' ';
    s += arguments[i];
  }
  return s;
}

// One run in progress; every member is touched only on the run's strand.
struct Course {
  asio::posix::stream_descriptor sortie, erreur, pidfd;
  asio::steady_timer reveil;
  std::string texte_sortie, texte_erreur;
  bool fin_sortie = false, fin_erreur = false, signe_enfant = false;
  std::optional<std::string> echec;

  explicit Course(asio::any_io_executor ex) : sortie(ex), erreur(ex), pidfd(ex), reveil(ex) {}
  void fermer() {
    asio::error_code ec;
    sortie.close(ec);
    erreur.close(ec);
    pidfd.close(ec);
    reveil.cancel();
  }
};

awaitable<void> lire_flux(std::shared_ptr<Course> c, bool de_sortie) {
  auto& d = de_sortie ? c->sortie : c->erreur;
  auto& dans = de_sortie ? c->texte_sortie : c->texte_erreur;
  char tampon[16384];
  while (d.is_open()) {
    asio::error_code ec;
    size_t n = co_await d.async_read_some(asio::buffer(tampon), asio::redirect_error(asio::use_awaitable, ec));
    dans.append(tampon, n);
    if (ec == asio::error::operation_aborted) co_return;
    if (ec) {
      if (ec != asio::error::eof && !c->echec) c->echec = ec.message();
      break;
    }
  }
  (de_sortie ? c->fin_sortie : c->fin_erreur) = true;
  c->reveil.cancel();
}

awaitable<void> guetter_fin(std::shared_ptr<Course> c) {
  asio::error_code ec;
  co_await c->pidfd.async_wait(asio::posix::stream_descriptor::wait_read,
                               asio::redirect_error(asio::use_awaitable, ec));
  if (ec == asio::error::operation_aborted) co_return;
  if (ec && !c->echec) c->echec = ec.message();
  c->signe_enfant = true;
  c->reveil.cancel();
}

// After the tool has exited, its outputs get this much longer to reach their end: a process that it left
// behind holding them must not keep the caller waiting up to the time limit.
constexpr auto GRACE_APRES_SORTIE = std::chrono::seconds(2);

// A default-constructible outcome, as co_spawn requires.
using Issue = std::variant<SortieCli, Erreur>;

awaitable<Issue> suivre(std::unique_ptr<Enfant> enfant, std::vector<std::string> arguments, std::chrono::seconds delai,
                        horloge::time_point limite) {
  auto ex = co_await asio::this_coro::executor;
  auto c = std::make_shared<Course>(ex);
  c->sortie.assign(enfant->prendre_sortie());
  c->erreur.assign(enfant->prendre_erreur());
  // On the run's strand, and attached to the root like every detached task: the exit stops them at their wait.
  lancer(asio::co_spawn(ex, lire_flux(c, true), asio::use_awaitable));
  lancer(asio::co_spawn(ex, lire_flux(c, false), asio::use_awaitable));
  // A pidfd of our own: a dup would share the non-blocking flag that the runtime sets with the handle's.
  if (int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, enfant->pid(), 0)); pidfd >= 0) {
    c->pidfd.assign(pidfd);
    lancer(asio::co_spawn(ex, guetter_fin(c), asio::use_awaitable));
  }

  std::optional<StatutSortie> statut;
  std::optional<horloge::time_point> fin_grace;
  while (true) {
    // The child's outcome is looked at before the deadline: an exit at the last moment still counts.
    if (!statut) {
      statut = enfant->essayer_attendre();
      if (statut) fin_grace = horloge::now() + GRACE_APRES_SORTIE;
    }
    if (c->echec) {
      c->fermer();
      co_return Erreur(*c->echec);
    }
    auto maintenant = horloge::now();
    if (statut && ((c->fin_sortie && c->fin_erreur) || maintenant >= *fin_grace || maintenant >= limite)) break;
    if (!statut && maintenant >= limite) {
      c->fermer();
      enfant.reset();  // kills it
      co_return Erreur("Qel n’a pas répondu en " + std::to_string(delai.count()) + " s (" + texte_arguments(arguments) +
                       ").");
    }
    auto reveil = limite;
    if (fin_grace) reveil = std::min(reveil, *fin_grace);
    // Without the pidfd watcher, the exit is polled.
    if (!c->pidfd.is_open() && !statut) reveil = std::min(reveil, maintenant + std::chrono::milliseconds(50));
    c->reveil.expires_at(reveil);
    asio::error_code ec;
    co_await c->reveil.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    // The caller gave up on the run (an awaitable operator chose the other side): the tool goes with it.
    if ((co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none) {
      c->fermer();
      enfant.reset();  // kills it
      co_return Erreur("Qel a été interrompu (" + texte_arguments(arguments) + ").");
    }
  }
  c->fermer();
  SortieCli s;
  s.stdout = texte_avec_remplacement(c->texte_sortie);
  s.stderr = texte_avec_remplacement(c->texte_erreur);
  s.reussi = statut->reussi();
  co_return s;
}

}  // namespace

std::string assembler_path(const std::optional<std::string>& sortie_shell, const fs::path& home,
                           const std::optional<std::string>& path_propre) {
  std::vector<std::string> entrees;
  if (sortie_shell) entrees = decouper(*sortie_shell);
  entrees.push_back((home / ".local" / "bin").string());
  for (const char* d :
       {"/opt/homebrew/bin", "/opt/homebrew/sbin", "/usr/local/bin", "/usr/bin", "/bin", "/usr/sbin", "/sbin"})
    entrees.emplace_back(d);
  if (path_propre)
    for (auto& e : decouper(*path_propre)) entrees.push_back(std::move(e));

  std::vector<std::string> gardees;
  for (auto& e : entrees) {
    if (e.empty() || std::find(gardees.begin(), gardees.end(), e) != gardees.end()) continue;
    if (e.find(':') != std::string::npos) return {};
    gardees.push_back(std::move(e));
  }
  std::string r;
  for (size_t i = 0; i < gardees.size(); ++i) {
    if (i) r += ':';
    r += gardees[i];
  }
  return r;
}

std::string calculer_path_shell(const SourcesPath& s) {
  std::optional<std::string> du_shell;
  if (!s.path || s.path->size() <= 40) du_shell = demander_au_shell(s.shell, s.delai_shell, s.pas_shell);
  return assembler_path(du_shell, s.home, s.path);
}

std::string path_shell_connexion(const Chemins& chemins) {
  static std::once_flag une_fois;
  static std::string path;
  std::call_once(une_fois, [&] {
    auto variable = [](const char* nom) -> std::optional<std::string> {
      const char* v = std::getenv(nom);
      return v ? std::optional<std::string>(v) : std::nullopt;
    };
    SourcesPath s;
    s.path = variable("PATH");
    s.shell = variable("SHELL");
    s.home = chemins.home;
    path = calculer_path_shell(s);
  });
  return path;
}

OptionsEnfant environnement_enfant(const fs::path& programme, std::vector<std::string> arguments,
                                   const Chemins& chemins) {
  OptionsEnfant o;
  o.programme = programme;
  o.arguments = std::move(arguments);
  auto env = environnement_actuel();
  definir(env, "QEL_HOME", chemins.qel_home.string());
  definir(env, "PATH", path_shell_connexion(chemins));
  definir(env, "NO_COLOR", "1");
  definir(env, "TERM", "dumb");
  definir(env, "PYTHONIOENCODING", "utf-8");
  definir(env, "PYTHONUTF8", "1");
  definir(env, "QEL_DESKTOP", "1");
  o.environnement = std::move(env);
  o.entree = Flux::Nul();
  o.tuer_a_la_liberation = true;
  return o;
}

awaitable<Resultat<SortieCli>> lancer_cli(fs::path programme, std::vector<std::string> arguments, Chemins chemins,
                                          std::chrono::seconds delai) {
  // The PATH may have to be asked once of the login shell, which blocks up to a few seconds.
  auto calculer_path = [&] { (void)path_shell_connexion(chemins); };
  co_await bloquant(calculer_path);
  auto o = environnement_enfant(programme, arguments, chemins);
  definir(*o.environnement, "QEL_NO_UPDATE_CHECK", "1");
  o.sortie = Flux::Tube();
  o.erreur = Flux::Tube();
  auto lance = Enfant::lancer(std::move(o));
  if (!lance.ok())
    co_return Erreur("Impossible de lancer Qel (" + texte_chemin(programme) + ") : " + lance.erreur().texte);
  auto limite = horloge::now() + delai;
  auto issue =
      co_await asio::co_spawn(asio::make_strand(runtime()),
                              suivre(std::move(*lance), std::move(arguments), delai, limite), asio::use_awaitable);
  if (auto* e = std::get_if<Erreur>(&issue)) co_return std::move(*e);
  co_return std::get<SortieCli>(std::move(issue));
}

}  // namespace qel::outil
