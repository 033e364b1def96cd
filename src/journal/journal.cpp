#include "journal/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <string_view>
#include <vector>

#include "lib/json.h"
#include "lib/fichier.h"
#include "lib/systeme.h"
#include "lib/texte.h"

namespace qel::journal {

using nlohmann::json;

namespace {

std::mutex verrou_journal;

// Lines end at a line feed; a carriage return before it is dropped; a last line without a line feed counts;
// no empty line follows the final line feed.
std::vector<std::string_view> decouper_lignes(std::string_view texte) {
  std::vector<std::string_view> lignes;
  size_t debut = 0;
  while (debut < texte.size()) {
    size_t fin = texte.find('\n', debut);
    size_t bout = fin == std::string_view::npos ? texte.size() : fin;
    std::string_view ligne = texte.substr(debut, bout - debut);
    if (!ligne.empty() && ligne.back() == '\r') ligne.remove_suffix(1);
    lignes.push_back(ligne);
    if (fin == std::string_view::npos) break;
    debut = fin + 1;
  }
  return lignes;
}

// The journal is only ever read from its end: its newest lines are what the page shows and what a trim keeps.
// The window holds any journal the trim leaves, with room to spare; a file larger than that (sparse, or not
// ours) costs no more to read than a trimmed one.
constexpr uint64_t FIN_LUE_JOURNAL = 2 * TAILLE_MAX_JOURNAL;

Resultat<std::string> lire_fin_journal(const std::filesystem::path& fichier, uint64_t fenetre) {
  auto lecture = lire_fin_fichier(fichier, fenetre, Liens::refuses);
  if (!lecture.contenu) return erreur_systeme(lecture.erreur);
  return std::move(*lecture.contenu);
}

bool blanche(std::string_view ligne) { return rogner_unicode(ligne).empty(); }

// The end of the journal that holds its newest `n` lines that are not blank: read back from the end through a
// window that grows until it holds them, the whole file or FIN_LUE_JOURNAL bytes, so that a read of the last
// lines costs what they cost, whatever the journal's length.
Resultat<std::string> lire_dernieres_lignes(const std::filesystem::path& fichier, size_t n) {
  for (uint64_t fenetre = std::min(std::max<uint64_t>(64 << 10, n * 512), FIN_LUE_JOURNAL);;
       fenetre = std::min(4 * fenetre, FIN_LUE_JOURNAL)) {
    QEL_ESSAYER(texte, lire_fin_journal(fichier, fenetre));
    if (fenetre >= FIN_LUE_JOURNAL) return texte;
    std::error_code ec;
    const uint64_t taille = std::filesystem::file_size(fichier, ec);
    if (ec || taille <= fenetre) return texte;
    size_t lignes = 0;
    for (auto l : decouper_lignes(texte)) lignes += blanche(l) ? 0 : 1;
    if (lignes >= n) return texte;
  }
}

// The part of the open journal from `position`, as text or the system's error.
Resultat<std::string> lire_morceau(int fd, uint64_t position, uint64_t taille) {
  auto lecture = lire_a(fd, position, taille);
  if (!lecture.contenu) return erreur_systeme(lecture.erreur);
  return std::move(*lecture.contenu);
}

// Only the tail that may be kept is read: the rest of the file goes, whatever its size.
Vide rogner_journal(const std::filesystem::path& fichier, int fd, uint64_t taille) {
  const uint64_t debut = taille > TAILLE_GARDEE_JOURNAL ? taille - TAILLE_GARDEE_JOURNAL : 0;
  QEL_ESSAYER(queue, lire_morceau(fd, debut, taille - debut));
  std::string_view texte = queue;
  if (debut > 0) {
    // The tail starts inside a line, which does not fit whole.
    size_t fin = texte.find('\n');
    texte.remove_prefix(fin == std::string_view::npos ? texte.size() : fin + 1);
  }
  auto lignes = decouper_lignes(texte);
  size_t premiere = lignes.size() > LIGNES_GARDEES_JOURNAL ? lignes.size() - LIGNES_GARDEES_JOURNAL : 0;
  std::string garde;
  garde.reserve(texte.size() + 1);
  for (size_t i = premiere; i < lignes.size(); ++i) {
    garde += lignes[i];
    garde += '\n';
  }
  // Rewritten beside and renamed: a crash in the middle keeps the longer journal, never an empty one.
  return remplacer_fichier(fichier, garde);
}

std::string ligne_journal(const json& entree) { return entree.dump(-1, ' ', false, json::error_handler_t::replace); }

void chercher_textes(json& v, std::vector<json*>& textes) {
  if (v.is_string())
    textes.push_back(&v);
  else if (v.is_structured())
    for (auto& enfant : v) chercher_textes(enfant, textes);
}

}  // namespace

std::string ligne_bornee_journal(const json& entree) {
  std::string ligne = ligne_journal(entree);
  if (ligne.size() <= TAILLE_MAX_ENTREE_JOURNAL) return ligne;
  json bornee = entree;
  std::vector<json*> textes;
  chercher_textes(bornee, textes);
  const std::string_view marque = MARQUE_COUPE_JOURNAL;
  std::vector<const json*> marques;
  for (int tour = 0; ligne.size() > TAILLE_MAX_ENTREE_JOURNAL; ++tour) {
    // The longest text goes first: it is the one that overflows (a tool's whole output, a long error), and
    // the short fields that say what the entry is stay whole.
    json* plus_long = nullptr;
    for (json* t : textes)
      if (t->get_ref<const std::string&>().size() > marque.size() &&
          (!plus_long || t->get_ref<const std::string&>().size() > plus_long->get_ref<const std::string&>().size()))
        plus_long = t;
    if (!plus_long) break;
    auto& texte = plus_long->get_ref<std::string&>();
    // A text cut again keeps one mark.
    const bool marque_deja = std::find(marques.begin(), marques.end(), plus_long) != marques.end();
    if (marque_deja)
      texte.resize(texte.size() - marque.size());
    else
      marques.push_back(plus_long);
    // A text may take more room in the line than in memory (escaped quotes and controls): the cut is first
    // scaled by that ratio, so such a text keeps as much as fits. Past a few rounds, a cut byte for byte of
    // the line's excess, which always fits since each byte kept writes at least one byte of the line.
    const size_t exces = ligne.size() - TAILLE_MAX_ENTREE_JOURNAL + (marque_deja ? 0 : marque.size());
    size_t coupe = exces;
    if (tour < 8) {
      const size_t ecrit = ligne_journal(*plus_long).size();
      coupe = std::max<size_t>(1, (exces * texte.size() + ecrit - 1) / ecrit);
    }
    size_t garde = texte.size() > coupe ? texte.size() - coupe : 0;
    // Never in the middle of a character (a sequence is at most 4 bytes long).
    for (int i = 0; i < 3 && garde > 0 && (static_cast<unsigned char>(texte[garde]) & 0xC0) == 0x80; ++i) --garde;
    texte.resize(garde);
    texte += marque;
    ligne = ligne_journal(bornee);
  }
  return ligne;
}

Vide ajouter_au_journal(const std::filesystem::path& dossier_app, const json& entree) {
  std::string ligne = ligne_bornee_journal(entree);
  if (ligne.size() > TAILLE_MAX_ENTREE_JOURNAL)
    return Erreur("L’entrée du journal est trop longue (" + std::to_string(ligne.size()) + " octets, " +
                  std::to_string(TAILLE_MAX_ENTREE_JOURNAL) + " au plus).");
  ligne += '\n';
  QEL_ESSAYER_VIDE(creer_dossiers(dossier_app));
  auto fichier = dossier_app / FICHIER_JOURNAL;
  std::lock_guard garde(verrou_journal);
  // The app and the headless driver, or two sessions, append to one journal.
  QEL_ESSAYER(verrou, VerrouFichier::prendre(fichier));
  QEL_ESSAYER(fd, ouvrir_fichier_propre(fichier, O_RDWR | O_APPEND | O_CREAT));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return erreur_systeme(errno);
  const auto avant = static_cast<uint64_t>(st.st_size);
  if (avant > 0) {
    // A last line torn by a crash (or by a writer that did not cut back) must not swallow this entry.
    QEL_ESSAYER(dernier, lire_morceau(fd.get(), avant - 1, 1));
    if (dernier != "\n") ligne.insert(0, "\n");
  }
  if (!ecrire_tout(fd.get(), ligne)) {
    int numero = errno;
    // A disk that filled up half-way leaves no torn line behind; should the cut fail too, the next entry still
    // starts on a line of its own (above), and the write's error is the one told.
    [[maybe_unused]] const int coupe = ::ftruncate(fd.get(), static_cast<off_t>(avant));
    return erreur_systeme(numero);
  }
  const uint64_t apres = avant + ligne.size();
  if (apres <= TAILLE_MAX_JOURNAL) return {};
  return rogner_journal(fichier, fd.get(), apres);
}

json lire_le_journal(const std::filesystem::path& dossier_app, uint32_t limite) {
  const size_t n = std::min(limite, LECTURE_MAX_JOURNAL);
  json resultat = json::array();
  if (n == 0) return resultat;
  Resultat<std::string> contenu = Erreur();
  {
    // Under the appends' lock: a line being written is never read half-way.
    std::lock_guard garde(verrou_journal);
    contenu = lire_dernieres_lignes(dossier_app / FICHIER_JOURNAL, n);
  }
  if (!contenu) return resultat;
  std::vector<std::string_view> lignes;
  for (auto l : decouper_lignes(*contenu))
    if (!blanche(l)) lignes.push_back(l);
  size_t premiere = lignes.size() > n ? lignes.size() - n : 0;
  for (size_t i = premiere; i < lignes.size(); ++i) {
    json v = valeur_json(lignes[i]);
    if (!v.is_discarded()) resultat.push_back(std::move(v));
  }
  return resultat;
}

awaitable<Vide> FichierJournal::ajouter(nlohmann::json entree) {
  auto garde = co_await ajouts_.prendre();
  auto ajouter = [this, e = std::move(entree)] { return ajouter_au_journal(dossier_app_, e); };
  co_return co_await bloquant(ajouter);
}

awaitable<nlohmann::json> FichierJournal::lire(uint32_t limite) const {
  auto lire = [this, limite] { return lire_le_journal(dossier_app_, limite); };
  co_return co_await bloquant(lire);
}

}  // namespace qel::journal
