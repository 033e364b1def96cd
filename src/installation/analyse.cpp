/*
 * Turns the error lines of a failed installer into one message and, when those lines name a report
 * file, into a stored report. analyser_echec splits the lines at the report marker: those before
 * it give the message, those from it on are searched for an upload command whose file is read,
 * checked and deleted. The result sits in one mutex-guarded slot, so analyser_echec has to run
 * before finir_echec, which reads that slot to choose between an automatic report, the installer's
 * own and an offer to the user. A text that speaks of a full disk also raises the space
 * requirement and changes the stored report's step.
 */
#include "installation/analyse.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <mutex>

#include "installation/espace.h"
#include "installation/journal.h"
#include "lib/glib.h"
#include "lib/systeme.h"
#include "lib/texte.h"
#include "rapport/nettoyage.h"
#include "rapport_auto/rapport_auto.h"

namespace qel::installation {

namespace {

// Guards rapport_stocke. It is not recursive, so code holding it must not call
// memoriser_rapport_installeur or rapport_memorise.
std::mutex verrou_rapport;
std::optional<rapport::Rapport> rapport_stocke;

constexpr std::string_view MARQUE_RAPPORT = "Rapport de problème";
constexpr std::string_view MARQUE_ERREUR = "❗";
constexpr std::string_view MARQUE_ECHEC = "✗";

// The first run of non-blank characters (Unicode White_Space) after leading blanks.
std::string premier_mot(std::string_view s) {
  s = rogner_debut_unicode(s);
  size_t i = 0;
  while (i < s.size()) {
    auto [c, n] = point_code(s, i);
    // A length of 0 means no code point was decoded here: one byte is stepped over so the loop
    // ends, and it stays in the word.
    if (!n) {
      ++i;
      continue;
    }
    if (blanc_unicode(c)) break;
    i += n;
  }
  return std::string(s.substr(0, i));
}

// A shell word in single quotes, where '\'' puts a quote inside it; none without its closing quote.
std::optional<std::string> mot_entre_apostrophes(std::string_view s) {
  std::string mot;
  // Starts at 1 because the caller has already seen the opening quote at index 0.
  size_t i = 1;
  while (true) {
    size_t q = s.find('\'', i);
    if (q == std::string_view::npos) return std::nullopt;
    mot.append(s.substr(i, q - i));
    // For 'a'\''b' the quote found at 2 is followed by \'' so a quote is added and the scan
    // resumes at 6, on b; the quote at 7 ends the word, giving a'b.
    if (s.substr(q + 1, 3) == "\\''") {
      mot += '\'';
      i = q + 4;
      continue;
    }
    return mot;
  }
}

std::optional<fs::path> canonique(const fs::path& p) {
  std::error_code ec;
  auto c = fs::canonical(p, ec);
  if (ec) return std::nullopt;
  return c;
}

// The checks on the named file, then its bytes (the file is deleted once opened and checked).
std::optional<std::string> lire_fichier_rapport(const fs::path& p) {
  auto nom = p.filename().string();
  if (nom.empty() || nom == "." || nom == "..") return std::nullopt;
  if (nom.size() < 12 || !nom.starts_with("qel-rapport.")) return std::nullopt;
  if (!p.has_parent_path()) return std::nullopt;
  auto parent = canonique(p.parent_path());
  auto temporaire = canonique(dossier_temporaire());
  // Both sides are resolved first, so a temporary folder reached through a symbolic link still
  // matches, while a file in one of its subfolders is refused.
  if (!parent || !temporaire || *parent != *temporaire) return std::nullopt;
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > TAILLE_MAX_RAPPORT)
    return std::nullopt;
  // Checked again on what was opened: the temporary folder is shared with every other account.
  Descripteur fd(::open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  // O_NOFOLLOW makes the open fail if a symbolic link took the file's place after lstat, and
  // O_NONBLOCK keeps a named pipe put there from blocking it.
  if (!fd) return std::nullopt;
  // A refusal here, as in the checks above, leaves the file on disk: only one that belongs to the
  // effective user gets as far as the unlink.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
      static_cast<uint64_t>(st.st_size) > TAILLE_MAX_RAPPORT)
    return std::nullopt;
  std::string contenu;
  bool lu = true;
  char tampon[16384];
  while (true) {
    ssize_t n = ::read(fd.get(), tampon, sizeof tampon);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      lu = false;
      break;
    }
    if (n == 0) break;
    contenu.append(tampon, static_cast<size_t>(n));
    // The file can still grow after fstat, so the cap is applied again to the bytes really read.
    if (contenu.size() > TAILLE_MAX_RAPPORT) {
      lu = false;
      break;
    }
  }
  // Removal comes before the test of lu, so a file whose read failed or ran past the cap is
  // deleted too.
  fd.reset();
  ::unlink(p.c_str());
  if (!lu) return std::nullopt;
  return contenu;
}

}  // namespace

void memoriser_rapport_installeur(std::optional<rapport::Rapport> r) {
  std::lock_guard l(verrou_rapport);
  // An empty value clears the slot, so a report from an earlier failure does not linger.
  rapport_stocke = std::move(r);
}

std::optional<rapport::Rapport> rapport_memorise() {
  std::lock_guard l(verrou_rapport);
  return rapport_stocke;
}

std::optional<size_t> debut_rapport_installeur(std::span<const std::string> lignes) {
  for (size_t i = 0; i < lignes.size(); ++i)
    if (lignes[i].find(MARQUE_RAPPORT) != std::string::npos) return i;
  return std::nullopt;
}

std::optional<std::string> chemin_rapport_dans_ligne(std::string_view ligne) {
  std::string_view reste;
  if (auto i = ligne.find("--data-binary @"); i != std::string_view::npos)
    reste = ligne.substr(i + std::string_view("--data-binary @").size());
  else if (auto j = ligne.find("--post-file="); j != std::string_view::npos)
    reste = ligne.substr(j + std::string_view("--post-file=").size());
  else
    return std::nullopt;
  // An unquoted path ends at the first blank; a quoted one may contain blanks but yields none if
  // its closing quote is missing.
  std::optional<std::string> mot = reste.starts_with('\'') ? mot_entre_apostrophes(reste) : premier_mot(reste);
  if (!mot || mot->empty()) return std::nullopt;
  return mot;
}

std::optional<rapport::Rapport> lire_rapport_installeur(std::span<const std::string> lignes, const fs::path& home) {
  for (const auto& ligne : lignes) {
    auto chemin = chemin_rapport_dans_ligne(ligne);
    if (!chemin) continue;
    auto octets = lire_fichier_rapport(fs::path(*chemin));
    // The first line that names a path decides: if its file is refused or unreadable, later lines
    // are not tried.
    if (!octets) return std::nullopt;
    auto r = rapport::lire_rapport_json(*octets);
    if (!r) return std::nullopt;
    rapport::Rapport rapport = std::move(r).valeur();
    // The source, contact, occurrences, consent and automatic fields are set here whatever the
    // file holds; consent in particular always starts as false.
    rapport.source = en_texte(SourceRapport::install_sh);
    rapport.message = rapport::nettoyer(rapport.message, home);
    rapport.journal = rapport::nettoyer(rapport.journal, home);
    rapport.contact.reset();
    rapport.occurrences.reset();
    rapport.consentement = false;
    rapport.automatique.reset();
    return rapport;
  }
  return std::nullopt;
}

std::string resumer_echec_installeur(std::span<const std::string> lignes, std::optional<int> code,
                                     std::optional<int> signal) {
  std::vector<std::string_view> gardees;
  for (const auto& l : lignes)
    if (!rogner_unicode(l).empty()) gardees.push_back(l);
  auto marquee = std::find_if(gardees.begin(), gardees.end(),
                              [](std::string_view l) { return rogner_debut_unicode(l).starts_with(MARQUE_ERREUR); });
  // The min keeps the iterator in range: 10 kept lines without a mark start at index 4, and 4
  // lines start at index 0.
  auto debut =
      marquee != gardees.end() ? marquee : gardees.end() - static_cast<ptrdiff_t>(std::min<size_t>(6, gardees.size()));
  std::string texte;
  for (auto it = debut; it != gardees.end(); ++it) {
    std::string_view l = rogner_unicode(*it);
    while (l.starts_with(MARQUE_ECHEC)) l.remove_prefix(MARQUE_ECHEC.size());
    l = rogner_unicode(l);
    if (it != debut) texte += ' ';
    texte += l;
  }
  if (!texte.empty()) return texte;
  if (code) return "L’installeur s’est arrêté (code " + std::to_string(*code) + ").";
  if (signal) return "L’installeur a été interrompu (signal " + std::to_string(*signal) + ").";
  return "L’installeur s’est arrêté sans code de sortie.";
}

bool disque_plein(std::string_view texte) {
  // g_utf8_strdown needs valid UTF-8, which an installer's raw output may not be.
  std::string valide = texte_avec_remplacement(texte);
  TexteG bas(g_utf8_strdown(valide.data(), static_cast<gssize>(valide.size())));
  std::string t = bas ? bas.get() : valide;
  static constexpr std::string_view phrases[] = {
      "no space left on device",
      "not enough space on the disk",
      "espace insuffisant",
      "espace disque insuffisant",
      "disk full",
      "disque plein",
      "os error 28",
      "os error 112",
  };
  for (auto p : phrases)
    if (t.find(p) != std::string::npos) return true;
  // Catches messages that carry an amount, such as "Il manque 3 Go", which becomes "il manque 3
  // go"; both parts must be present.
  return t.find("il manque ") != std::string::npos && t.find(" go") != std::string::npos;
}

void relever_besoin_espace(const fs::path& prefixe) {
  auto libre = espace_libre(ancetre_existant(prefixe));
  if (!libre) return;
  constexpr uint64_t max = std::numeric_limits<uint64_t>::max();
  // Saturates at the maximum: a wrapped sum would give a tiny requirement.
  definir_besoin_releve(*libre > max - MARGE_DISQUE_PLEIN ? max : *libre + MARGE_DISQUE_PLEIN);
}

std::string analyser_echec(std::span<const std::string> lignes, std::optional<int> code, std::optional<int> signal,
                           const fs::path& home) {
  // With the marker at index 7 of 10 lines, the first 7 make the message and the last 3 are
  // searched for the report. Without a marker the search gets an empty span, which clears the
  // slot.
  size_t debut = debut_rapport_installeur(lignes).value_or(lignes.size());
  memoriser_rapport_installeur(lire_rapport_installeur(lignes.subspan(debut), home));
  return resumer_echec_installeur(lignes.first(debut), code, signal);
}

std::string texte_echec(const EchecInstallation& echec) {
  if (auto* e = std::get_if<Erreur>(&echec)) return e->texte_complet();
  if (auto* p = std::get_if<PlaceInsuffisante>(&echec)) return p->message;
  if (auto* s = std::get_if<SiteInjoignable>(&echec)) return s->message;
  return std::get<Annulation>(echec).version_precedente ? TEXTE_ANNULATION : TEXTE_ANNULATION_PREMIERE;
}

void finir_echec(const EchecInstallation& echec, const Chemins& chemins, bool deja_installe) {
  std::string texte = texte_echec(echec);
  const bool annulee = std::holds_alternative<Annulation>(echec);
  const bool refusee = std::holds_alternative<PlaceInsuffisante>(echec);

  bool espace = refusee;
  if (!refusee && disque_plein(texte)) {
    espace = true;
    relever_besoin_espace(chemins.prefixe);
    // Released at the end of this block, before rapport_memorise takes the same mutex below; the
    // step must be changed before that copy is made.
    std::lock_guard l(verrou_rapport);
    if (rapport_stocke) rapport_stocke->etape = en_texte(EtapeRapport::espace_disque);
  }

  // Stays empty when the installation was cancelled or refused for lack of space, and when no
  // installer report was stored.
  std::optional<RapportInstalleur> etat_rapport;
  if (!annulee && !refusee) {
    if (auto copie = rapport_memorise(); !copie) {
      const EtapeRapport etape = espace          ? EtapeRapport::espace_disque
                                 : deja_installe ? EtapeRapport::mise_a_jour
                                                 : EtapeRapport::installation;
      rapport_auto::signaler_auto(chemins, etape, "arrêtée", texte);
    } else if (rapport_auto::rapports_auto_actifs(chemins.qel_home)) {
      rapport_auto::enregistrer_rapport_installeur(chemins, *copie);
      etat_rapport = RapportInstalleur::automatique;
    } else {
      etat_rapport = RapportInstalleur::propose;
    }
  }
  terminer_installation(false, texte, espace, etat_rapport, annulee, std::holds_alternative<SiteInjoignable>(echec));
}

}  // namespace qel::installation
