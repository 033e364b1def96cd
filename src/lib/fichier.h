#pragma once
#include <chrono>
// Whole-file reads and crash-safe replacements of small state files: the one place where the program reads a
// file whole or replaces one.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <sys/types.h>
#include <string>
#include <string_view>

#include "lib/erreur.h"
#include "lib/systeme.h"

namespace qel {

// Caps for the reads below. Settings and other small records: a larger file is not one we wrote, and reading
// it would cost seconds and its size in memory.
inline constexpr uint64_t TAILLE_MAX_REGLAGES = 1 << 20;

// A small file read whole. Only regular files are read: a FIFO or a device named like a state file must not
// block the caller. `erreur` is the errno of the failure, ENOENT for a missing file, EFBIG for a file larger
// than `taille_max` (read as unusable, never partly).
struct LectureFichier {
  std::optional<std::string> contenu;
  int erreur = 0;
};
// Whether a symbolic link at the path is followed. Files the program writes itself (its records, its journal,
// its logs) are never links it made: one found there was planted, and reading through it would put any file
// of the user into the window or a report (ELOOP then). Files of the user or of the system (their `.env`,
// `known_hosts`, os-release) may be links and are followed.
enum class Liens { suivis, refuses };
// `marge`: room left in the string beyond the content, for a parser that reads a little past the end.
LectureFichier lire_fichier_regulier(const std::filesystem::path& chemin, uint64_t taille_max,
                                     Liens liens = Liens::suivis, size_t marge = 0);

// Up to `taille` bytes of an open file from `position`, fewer only at its end.
LectureFichier lire_a(int fd, uint64_t position, uint64_t taille);

// A large regular file read in order, a piece at a time, through one buffer that is reused: what a whole read
// would cost in fresh memory (a page fault for every page of it) is paid once for the buffer. The text not yet
// consumed is `reste()`; `assurer` and `jusqu_a` read more into it. A read past `taille_max`, or failed, ends
// the file there and sets `erreur()`.
class LectureEnMorceaux {
 public:
  static LectureEnMorceaux ouvrir(const std::filesystem::path& chemin, uint64_t taille_max, Liens liens);
  // ENOENT for a missing file, EFBIG for one larger than `taille_max`, or the system's errno; 0 while readable.
  int erreur() const { return erreur_; }
  std::string_view reste() const { return {tampon_.data() + debut_, fin_ - debut_}; }
  void consommer(size_t n) { debut_ += n; }
  // At least `n` bytes in `reste()`, or all that is left of the file.
  void assurer(size_t n);
  // `reste()` up to the first `marque` and past it, or all that is left of the file.
  void jusqu_a(std::string_view marque);
  // Nothing left to read: `reste()` is the end of the file (or of what could be read, see `erreur`).
  bool au_bout() const { return au_bout_; }

 private:
  LectureEnMorceaux() = default;
  bool lire_plus();
  Descripteur fd_;
  uint64_t taille_max_ = 0;
  uint64_t lus_ = 0;
  std::string tampon_;
  size_t debut_ = 0;
  size_t fin_ = 0;
  bool au_bout_ = true;
  int erreur_ = 0;
};

// The same read, its failure as the system's text.
Resultat<std::string> lire_fichier(const std::filesystem::path& chemin, uint64_t taille_max,
                                   Liens liens = Liens::suivis);

// The end of a regular file, for logs that only grow at their end: at most its last `taille_max` bytes, from
// the first whole line when the file is longer, so that no line (nor character) is cut in two.
LectureFichier lire_fin_fichier(const std::filesystem::path& chemin, uint64_t taille_max, Liens liens = Liens::suivis);

// Opens one of the program's own state or log files for writing: `drapeaux` are O_WRONLY or O_RDWR with any of
// O_APPEND, O_CREAT, O_EXCL and O_TRUNC (the descriptor is close-on-exec and blocking). A link planted at the
// path is not followed and anything but a regular file is refused, before anything is truncated or written:
// appends would otherwise land in the link's target, and a truncation would empty it.
Resultat<Descripteur> ouvrir_fichier_propre(const std::filesystem::path& chemin, int drapeaux, mode_t mode = 0666);

// The French refusal of a path that is not a regular file of ours.
Erreur refus_fichier_propre(const std::filesystem::path& chemin);

inline constexpr std::string_view MARQUE_TEMPORAIRE = ".tmp-";
inline constexpr size_t LONGUEUR_MARQUE_TEMPORAIRE = 12;

// How a replacement's temporary file is named and which mode the file ends with. The temporary file is
// `<prefixe><name of the file><marque>` and twelve random hexadecimal digits, beside the file, so that writers in
// other processes never share it and the start-up sweep recognises what a kill left behind.
struct OptionsRemplacement {
  // Without a mode the file is created 0666 before the umask; with one it is written readable by its owner
  // only and given exactly that mode (umask aside) before it takes the file's place.
  std::optional<mode_t> mode;
  std::string_view prefixe;
  std::string_view marque = MARQUE_TEMPORAIRE;
};

// The step of a replacement that failed, as the detail of its failure (whose text is the system's), for the
// callers that name it in their own words.
struct EchecRemplacement : DetailErreur {
  enum class Etape { creation, ecriture, droits, disque, renommage };
  Etape etape;
  explicit EchecRemplacement(Etape e) : etape(e) {}
};

// A replacement written piece by piece (a download): the temporary file is open through `fd()`, for reading too
// (a download is read back before it takes the file's place); `terminer` flushes it to disk, gives it its mode,
// renames it onto the file and flushes the folder. Dropped unfinished, or failed, it removes its temporary file
// and the file keeps its previous content.
class RemplacementFichier {
 public:
  static Resultat<RemplacementFichier> commencer(const std::filesystem::path& chemin,
                                                 const OptionsRemplacement& options = {});
  RemplacementFichier(RemplacementFichier&& autre) noexcept;
  RemplacementFichier& operator=(RemplacementFichier&&) = delete;
  ~RemplacementFichier();

  int fd() const { return fd_.get(); }
  Vide terminer();

 private:
  RemplacementFichier(std::filesystem::path chemin, std::filesystem::path temporaire, Descripteur fd,
                      std::optional<mode_t> mode)
      : chemin_(std::move(chemin)), temporaire_(std::move(temporaire)), fd_(std::move(fd)), mode_(mode) {}
  Vide echouer(EchecRemplacement::Etape etape, int numero);
  std::filesystem::path chemin_;
  std::filesystem::path temporaire_;
  Descripteur fd_;
  std::optional<mode_t> mode_;
};

// The exit's last step: removes the temporary files of the replacements still under way, so that an exit the
// program handles leaves none behind; a writer still at work then fails, and its file keeps its previous content.
void retirer_temporaires_en_cours();

// The whole replacement at once: `contenu` written to the temporary file, then `terminer`.
Vide remplacer_fichier(const std::filesystem::path& chemin, std::string_view contenu,
                       const OptionsRemplacement& options = {});

// Removes, in `dossier`, the regular files a kill left behind while writing: those whose name is `prefixe`, any
// characters, then `marque` and exactly `longueur` ASCII letters or digits (mkstemp's six, `remplacer_fichier`'s
// twelve), last changed over `age` ago. A younger one may
// be another copy's write under way. Links, folders and every other name are left alone; failures are silent.
// The number removed.
size_t balayer_temporaires(const std::filesystem::path& dossier, std::string_view prefixe, std::string_view marque,
                           size_t longueur, std::chrono::seconds age);

// An exclusive advisory lock (flock) shared with every process that locks the same path, held until the
// object goes. It is taken on the sibling file `<chemin>.verrou`, created if needed and never removed: a lock
// on `chemin` itself would be lost to the next rename onto it. It does not replace a lock between threads
// of one process, which callers keep (the flock would only make them wait on each other).
class VerrouFichier {
 public:
  static Resultat<VerrouFichier> prendre(const std::filesystem::path& chemin);
  // Without waiting: none while another holder's mode excludes ours; an error when the file cannot be opened.
  // A shared hold counts its holder among several: each process that uses a common resource holds one, and the
  // hold goes with its process, killed or not.
  enum class Mode { exclusif, partage };
  static Resultat<std::optional<VerrouFichier>> essayer(const std::filesystem::path& chemin, Mode mode);
  // Whether no other holder is left: a shared hold made exclusive, without waiting. False when another holds it
  // still, and then ours is gone too (the kernel drops it before the attempt): two holders asking at once can
  // never both keep theirs and both answer false.
  bool seul();

 private:
  explicit VerrouFichier(Descripteur fd) : fd_(std::move(fd)) {}
  Descripteur fd_;
};

// Creates a folder and its parents (mode 0777 before the umask).
Vide creer_dossiers(const std::filesystem::path& dossier);

}  // namespace qel
