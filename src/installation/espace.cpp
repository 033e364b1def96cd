/*
 * Works out whether the disk can take an installation and by how many bytes it falls short. The
 * requirement is the larger of a base figure and a raised one kept in memory behind a mutex for
 * the whole process. It is compared with the free space at the nearest existing folder of the
 * prefix, and separately at the temporary folder when that lies on another device.
 */
#include "installation/espace.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <mutex>

#include "lib/chemins.h"
#include "lib/fichier.h"
#include "lib/texte.h"

namespace qel::installation {

namespace {

constexpr uint64_t MAX64 = std::numeric_limits<uint64_t>::max();

std::mutex verrou_besoin;
std::optional<uint64_t> besoin;

std::optional<dev_t> peripherique_systeme(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return std::nullopt;
  return st.st_dev;
}

}  // namespace

std::string message_place_manquante(uint64_t manque) {
  constexpr uint64_t dixieme = 100'000'000;
  // Rounds up by the remainder rather than by adding first, which could overflow: 1,234,567,890
  // gives 12 + 1 = 13, shown as "1,3".
  uint64_t t = manque / dixieme + (manque % dixieme != 0 ? 1 : 0);
  t = std::max<uint64_t>(t, 1);
  return "Il manque " + std::to_string(t / 10) + "," + std::to_string(t % 10) +
         " Go sur votre disque pour installer Qel.";
}

fs::path ancetre_existant(const fs::path& p) {
  struct stat st {};
  for (fs::path q = p; !q.empty(); q = q.parent_path()) {
    if (::stat(q.c_str(), &st) == 0) return q;
    // The root is its own parent, so without this the loop would not end if the root itself could
    // not be read.
    if (q.parent_path() == q) break;
  }
  return p;
}

std::optional<uint64_t> espace_libre(const fs::path& p) {
  struct statvfs s {};
  if (::statvfs(p.c_str(), &s) != 0) return std::nullopt;
  uint64_t blocs = s.f_bavail, taille = s.f_frsize;
  // A wrapped product could make a huge volume look nearly full, so the result stops at the
  // maximum.
  if (taille != 0 && blocs > MAX64 / taille) return MAX64;
  return blocs * taille;
}

fs::path dossier_temporaire() {
  const char* t = std::getenv("TMPDIR");
  return t && *t ? fs::path(t) : fs::path("/tmp");
}

std::optional<uint64_t> lire_besoin_texte(const std::string& contenu) {
  if (!utf8_valide(contenu)) return std::nullopt;
  std::string_view v = rogner_unicode(contenu);
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  if (v.empty() || v.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  uint64_t n = 0;
  for (char c : v) {
    uint64_t chiffre = static_cast<uint64_t>(c - '0');
    // Tested before multiplying, so n never wraps: at 1844674407370955161 a next digit of 5 still
    // fits, while 6 gives none.
    if (n > (MAX64 - chiffre) / 10) return std::nullopt;
    n = n * 10 + chiffre;
  }
  return n;
}

uint64_t besoin_de_base() {
  const char* f = std::getenv("QEL_DESKTOP_ESPACE_REQUIS_FICHIER");
  if (!f || !*f) return BESOIN_BASE;
  auto contenu = lire_fichier(f, TAILLE_MAX_REGLAGES);
  if (!contenu) return BESOIN_BASE;
  return lire_besoin_texte(*contenu).value_or(BESOIN_BASE);
}

std::optional<uint64_t> besoin_releve() {
  std::lock_guard l(verrou_besoin);
  return besoin;
}

void definir_besoin_releve(uint64_t octets) {
  std::lock_guard l(verrou_besoin);
  besoin = octets;
}

void effacer_besoin_releve() {
  std::lock_guard l(verrou_besoin);
  besoin.reset();
}

BilanEspace bilan_espace(const fs::path& prefixe, const fs::path& temporaire, uint64_t exige,
                         const SondeDisque& sonde) {
  fs::path p = ancetre_existant(prefixe);
  fs::path t = ancetre_existant(temporaire);
  BilanEspace b;
  b.besoinQel = exige;
  b.volumes.push_back({texte_chemin(p), sonde.libre(p), exige, false});
  auto dp = sonde.peripherique(p);
  auto dt = sonde.peripherique(t);
  // If either device is unknown, the temporary folder is left out and the prefix still has to hold
  // the full requirement.
  if (dp && dt && *dp != *dt)
    b.volumes.push_back({texte_chemin(t), sonde.libre(t), std::min(exige, BESOIN_TEMPORAIRE_MAX), true});
  // Keeps the largest single shortage, not the sum: 0.5 GB short on one volume and 0.4 GB on the
  // other gives 0.5. A volume whose free space is unknown counts for nothing, so an unreadable
  // disk does not block the installation.
  for (const auto& v : b.volumes)
    if (v.disponible && v.requis > *v.disponible) b.manque = std::max(b.manque, v.requis - *v.disponible);
  b.suffisant = b.manque == 0;
  return b;
}

BilanEspace verifier_espace(const fs::path& prefixe) {
  auto releve = besoin_releve();
  const uint64_t base = besoin_de_base();
  const uint64_t exige = releve ? std::max(base, *releve) : base;
  auto b = bilan_espace(prefixe, dossier_temporaire(), exige, SondeDisque{peripherique_systeme, espace_libre});
  // Only the reported figure goes back to the base; the volumes and the shortage keep the raised
  // requirement.
  b.besoinQel = base;
  return b;
}

}  // namespace qel::installation
