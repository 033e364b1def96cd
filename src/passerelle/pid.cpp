/*
 * Decides whether the number in the pid file still names this user's running gateway, and keeps
 * hold of that process once found. lire_pid_passerelle parses the file with lire_entier, then
 * checks the process through /proc and the null signal, so a stale or reused id comes out as none.
 * noter_pid stores an id in the PasserelleGeree together with a hold on its process. The remaining
 * functions deal with the lock files and the removal of the pid file.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <fstream>
#include <sstream>
#include <vector>

#include "lib/fichier.h"
#include "lib/texte.h"
#include "passerelle/interne.h"
#include "passerelle/passerelle.h"

namespace qel::passerelle {

namespace {

uint32_t pid_maximal() {
  std::ifstream f("/proc/sys/kernel/pid_max");
  long long n = 0;
  if (!(f >> n) || n < 2) n = 4'194'304;  // the kernel's own ceiling
  // Capped so that an id within the limit still fits a positive pid_t.
  return static_cast<uint32_t>(std::min<long long>(n, INT_MAX));
}

std::vector<std::string> ligne_de_commande(uint32_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::vector<std::string> args;
  std::string arg;
  while (std::getline(f, arg, '\0')) args.push_back(arg);
  return args;
}

bool commande_passerelle(const std::vector<std::string>& args) {
  // The three words may start anywhere, so an interpreter in front does no harm: {"python3",
  // "/opt/qel", "gateway", "run"} matches at i = 1. Adding to i, rather than subtracting from
  // size(), keeps an empty list from wrapping.
  for (size_t i = 0; i + 2 < args.size(); ++i) {
    if (fs::path(args[i]).filename() == "qel" && args[i + 1] == "gateway" && args[i + 2] == "run") return true;
  }
  return false;
}

}  // namespace

std::optional<uint32_t> lire_entier(const std::optional<std::string>& texte) {
  if (!texte || !utf8_valide(*texte)) return std::nullopt;
  std::string_view s = rogner_unicode(*texte);
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<uint64_t>(c - '0');
    // Tested after each digit, so n stays far below the 64-bit limit: 4294967295 passes,
    // 4294967296 gives none.
    if (n > UINT32_MAX) return std::nullopt;
  }
  return static_cast<uint32_t>(n);
}

bool est_notre_passerelle(uint32_t pid) {
  // 0 would be our own group, 1 every process we may signal, and ids past the largest one wrap negative.
  if (pid < 2 || pid > pid_maximal()) return false;
  const pid_t p = static_cast<pid_t>(pid);
  struct stat st {};
  if (::stat(("/proc/" + std::to_string(pid)).c_str(), &st) != 0 || st.st_uid != ::geteuid()) return false;
  if (::getpgid(p) != p) return false;
  return commande_passerelle(ligne_de_commande(pid));
}

std::optional<uint32_t> lire_pid_passerelle(const fs::path& dossier_app) {
  auto lecture = lire_fichier_regulier(dossier_app / FICHIER_PID, TAILLE_MAX_REGLAGES, Liens::refuses);
  auto pid = lire_entier(lecture.contenu);
  if (!pid || !est_notre_passerelle(*pid) || !interne::processus_vivant(*pid)) return std::nullopt;
  return pid;
}

namespace interne {

std::vector<std::string> arguments_gateway(const char* action) { return {"gateway", action}; }

bool processus_vivant(uint32_t pid) {
  return pid >= 2 && pid <= static_cast<uint32_t>(INT_MAX) && ::kill(static_cast<pid_t>(pid), 0) == 0;
}

// Not the opposite of processus_vivant: when the signal is refused (EPERM) or the id is out of
// range, both answer false.
bool processus_disparu(uint32_t pid) {
  return pid >= 2 && pid <= static_cast<uint32_t>(INT_MAX) && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

void noter_pid(PasserelleGeree& p, std::optional<uint32_t> pid) {
  // An unchanged id is skipped only if it is already held; without a hold, the call tries again to
  // get one.
  if (p.pid == pid && (p.tenu || !pid)) return;
  p.pid = pid;
  p.tenu.reset();
  if (!pid) return;
  // Held, then looked at again: the id may have gone to another process in between.
  p.tenu = processus::ProcessusTenu::tenir(static_cast<pid_t>(*pid));
  if (p.tenu && !est_notre_passerelle(*pid)) p.tenu.reset();
}

awaitable<std::optional<VerrouFichier>> attendre_verrou(fs::path chemin, VerrouFichier::Mode mode, Jeton arret) {
  while (true) {
    auto essai = VerrouFichier::essayer(chemin, mode);
    if (!essai) co_return std::nullopt;
    if (*essai) co_return std::move(*essai);
    if (co_await arret.attendre_pendant(milliseconds(50))) co_return std::nullopt;
  }
}

bool arretee_ailleurs(const fs::path& dossier_app, uint32_t pid) {
  auto lecture = lire_fichier_regulier(dossier_app / FICHIER_PID, TAILLE_MAX_REGLAGES, Liens::refuses);
  // A file without a valid number differs from pid too, so it also counts as stopped elsewhere.
  if (lire_entier(lecture.contenu) != pid) return true;
  auto arret = VerrouFichier::essayer(dossier_app / VERROU_ARRET, VerrouFichier::Mode::partage);
  // True only when the attempt worked but another holder has the lock; a failed attempt answers
  // false.
  return arret && !*arret;
}

void retirer_fichier_pid(const fs::path& dossier_app) {
  std::error_code ec;
  fs::remove(dossier_app / FICHIER_PID, ec);
}

}  // namespace interne
}  // namespace qel::passerelle
