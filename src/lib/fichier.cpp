/*
 * Reads regular files whole, by their end or in pieces, replaces files through a temporary
 * neighbour, and takes advisory locks on sibling files. The reads by path share one opening step
 * that checks the type on the open descriptor, then use pread with explicit positions. A
 * replacement goes from commencer through writes on its descriptor to terminer, whose rename makes
 * the new content visible in one step. Replacements under way are listed in a set under a mutex,
 * which the exit's sweep and the final rename both take, so neither runs in the middle of the
 * other.
 */
#include "lib/fichier.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>

#include "lib/chemins.h"
#include "lib/systeme.h"

namespace qel {

namespace {

// Opened without blocking (a FIFO would wait for a writer) and only if it is a regular file.
Descripteur ouvrir_regulier(const std::filesystem::path& chemin, struct stat& st, int& erreur, Liens liens) {
  const int lien = liens == Liens::refuses ? O_NOFOLLOW : 0;
  Descripteur fd(::open(chemin.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | lien));
  if (!fd) {
    erreur = errno;
    return fd;
  }
  // The type is checked on the open descriptor, not on the path, so the file examined is the one
  // that will be read even if the name changes meanwhile.
  if (::fstat(fd.get(), &st) != 0)
    erreur = errno;
  else if (S_ISDIR(st.st_mode))
    erreur = EISDIR;
  else if (!S_ISREG(st.st_mode))
    erreur = EINVAL;
  else
    return fd;
  return Descripteur();
}

}  // namespace

namespace {
// Appends to the string it is given, whose reserved room is kept. The string's size is also the
// progress counter: the next pread starts at position plus what is already held, so a short read
// simply leads to another turn. An interrupted read is retried, and any other failure discards
// what was read.
LectureFichier lire_dans(std::string contenu, int fd, uint64_t position, uint64_t taille) {
  char tampon[65536];
  while (contenu.size() < taille) {
    size_t voulu = std::min<uint64_t>(sizeof tampon, taille - contenu.size());
    ssize_t n = ::pread(fd, tampon, voulu, static_cast<off_t>(position + contenu.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      return {std::nullopt, errno};
    }
    if (n == 0) break;
    contenu.append(tampon, static_cast<size_t>(n));
  }
  return {std::move(contenu), 0};
}
}  // namespace

LectureFichier lire_a(int fd, uint64_t position, uint64_t taille) { return lire_dans({}, fd, position, taille); }

LectureFichier lire_fichier_regulier(const std::filesystem::path& chemin, uint64_t taille_max, Liens liens,
                                     size_t marge) {
  struct stat st {};
  int erreur = 0;
  Descripteur fd = ouvrir_regulier(chemin, st, erreur, liens);
  if (!fd) return {std::nullopt, erreur};
  // Refused on the measured size, before any memory is reserved for the content.
  if (static_cast<uint64_t>(st.st_size) > taille_max) return {std::nullopt, EFBIG};
  // Room for the whole file at once: a string grown while reading would hold up to three times its size.
  std::string contenu;
  contenu.reserve(static_cast<size_t>(st.st_size) + 1 + marge);
  // One byte more than allowed tells a file that grew since it was measured.
  auto lecture = lire_dans(std::move(contenu), fd.get(), 0, taille_max + 1);
  // With a cap of 10, a file measured at 8 bytes that has since grown to 12 is read up to 11 bytes
  // and refused here.
  if (lecture.contenu && lecture.contenu->size() > taille_max) return {std::nullopt, EFBIG};
  return lecture;
}

LectureEnMorceaux LectureEnMorceaux::ouvrir(const std::filesystem::path& chemin, uint64_t taille_max, Liens liens) {
  LectureEnMorceaux l;
  struct stat st {};
  l.fd_ = ouvrir_regulier(chemin, st, l.erreur_, liens);
  // A failed opening still returns an object: au_bout_ keeps its initial true, so later reads stop
  // at once and reste() stays empty. Callers learn the reason from erreur().
  if (!l.fd_) return l;
  if (static_cast<uint64_t>(st.st_size) > taille_max) {
    l.erreur_ = EFBIG;
    return l;
  }
  l.taille_max_ = taille_max;
  l.au_bout_ = false;
  return l;
}

void LectureEnMorceaux::assurer(size_t n) {
  while (fin_ - debut_ < n && lire_plus()) {
  }
}

void LectureEnMorceaux::jusqu_a(std::string_view marque) {
  // Searched again only from where the last search could not have found it.
  size_t depuis = 0;
  while (reste().find(marque, depuis) == std::string_view::npos) {
    // A marker may straddle two reads, so the last marker size minus one bytes are searched again.
    // With 10 bytes held and a marker of 4, the search resumes at 7: a match starting at 0 to 6
    // would already have been whole. The offset counts from the start of reste(), so it survives
    // the move made by lire_plus.
    depuis = reste().size() >= marque.size() ? reste().size() - marque.size() + 1 : 0;
    if (!lire_plus()) return;
  }
}

// Adds one read to the end of the buffer and answers whether any bytes came. It moves and may
// reallocate the text, so a view obtained earlier from reste() must not be used afterwards.
bool LectureEnMorceaux::lire_plus() {
  if (au_bout_) return false;
  // A mebibyte at a time: the read of what is left goes where the consumed text was.
  constexpr size_t MORCEAU = 1 << 20;
  if (debut_ > 0) {
    std::memmove(tampon_.data(), tampon_.data() + debut_, fin_ - debut_);
    fin_ -= debut_;
    debut_ = 0;
  }
  // Keeps at least a mebibyte free after the kept text. An empty buffer becomes 1 MiB; with 100
  // bytes left over from it, the next call grows it to 2 MiB, which then suffices as long as no
  // more than 1 MiB stays unconsumed.
  if (tampon_.size() - fin_ < MORCEAU) tampon_.resize(std::max(tampon_.size() * 2, fin_ + MORCEAU));
  for (;;) {
    const ssize_t n = ::pread(fd_.get(), tampon_.data() + fin_, tampon_.size() - fin_, static_cast<off_t>(lus_));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0) erreur_ = errno;
      au_bout_ = true;
      return false;
    }
    fin_ += static_cast<size_t>(n);
    lus_ += static_cast<uint64_t>(n);
    // A file that grew past the cap since it was measured is not read further.
    if (lus_ > taille_max_) {
      // The bytes just read remain in reste() and this call still answers true, so only erreur()
      // tells that the file passed its cap.
      erreur_ = EFBIG;
      au_bout_ = true;
    }
    return true;
  }
}

Resultat<std::string> lire_fichier(const std::filesystem::path& chemin, uint64_t taille_max, Liens liens) {
  auto lecture = lire_fichier_regulier(chemin, taille_max, liens);
  if (!lecture.contenu) return erreur_systeme(lecture.erreur);
  return std::move(*lecture.contenu);
}

LectureFichier lire_fin_fichier(const std::filesystem::path& chemin, uint64_t taille_max, Liens liens) {
  struct stat st {};
  int erreur = 0;
  Descripteur fd = ouvrir_regulier(chemin, st, erreur, liens);
  if (!fd) return {std::nullopt, erreur};
  const uint64_t taille = static_cast<uint64_t>(st.st_size);
  // One byte before the window tells whether its first line starts whole.
  const uint64_t debut = taille > taille_max ? taille - taille_max - 1 : 0;
  // The length comes from the size measured at opening, so lines appended since then are not read.
  // For 250 bytes and a cap of 100, the read starts at 149 and takes 101 bytes.
  auto lecture = lire_a(fd.get(), debut, taille - debut);
  if (!lecture.contenu) return lecture;
  std::string& texte = *lecture.contenu;
  if (debut > 0) {
    // If the extra byte is itself a newline, only it is removed and the full window stays.
    // Otherwise the cut line goes, up to and including its newline; a window without a newline
    // ends up empty.
    auto saut = texte.find('\n');
    texte.erase(0, saut == std::string::npos ? texte.size() : saut + 1);
  }
  return lecture;
}

namespace {

// Which file could not be opened or written and where, then why: the reason alone would name neither.
Erreur erreur_fichier(std::string_view action, const std::filesystem::path& chemin, int numero) {
  const auto [raison, conseil] = texte_erreur_systeme(numero);
  return Erreur(std::string(action) + " " + texte_chemin(chemin) + " (" + raison + ")." +
                (conseil.empty() ? "" : " " + conseil));
}

}  // namespace

Erreur refus_fichier_propre(const std::filesystem::path& chemin) {
  return Erreur("« " + chemin.string() +
                " » n’est pas un fichier ordinaire (un lien ou autre chose a été mis à sa place) : Qel Doveroz "
                "refuse de l’ouvrir. Supprimez-le pour que Qel Doveroz le recrée.");
}

Resultat<Descripteur> ouvrir_fichier_propre(const std::filesystem::path& chemin, int drapeaux, mode_t mode) {
  // Without O_NONBLOCK a FIFO would wait for a reader; O_TRUNC waits for the check below.
  const bool tronquer = (drapeaux & O_TRUNC) != 0;
  Descripteur fd(::open(chemin.c_str(), (drapeaux & ~O_TRUNC) | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode));
  if (!fd) {
    // ELOOP: a link; ENXIO: a FIFO without reader; EISDIR: a folder.
    if (errno == ELOOP || errno == ENXIO || errno == EISDIR) return refus_fichier_propre(chemin);
    return erreur_fichier("Impossible d’ouvrir", chemin, errno);
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return erreur_systeme(errno);
  // A FIFO that already has a reader opens without error, so the type has to be checked here as
  // well, still before the truncation.
  if (!S_ISREG(st.st_mode)) return refus_fichier_propre(chemin);
  if (tronquer && ::ftruncate(fd.get(), 0) != 0) return erreur_systeme(errno);
  // O_NONBLOCK served only the opening. It is cleared from the flags read back, so that O_APPEND
  // and the others remain set.
  const int etat = ::fcntl(fd.get(), F_GETFL);
  if (etat < 0 || ::fcntl(fd.get(), F_SETFL, etat & ~O_NONBLOCK) != 0) return erreur_systeme(errno);
  return fd;
}

namespace {

// A name of its own for each temporary file: two processes on one home must not write through one file.
Descripteur creer_temporaire(const std::filesystem::path& chemin, const OptionsRemplacement& options,
                             std::filesystem::path& temporaire) {
  static std::atomic<uint64_t> compteur{0};
  static_assert(LONGUEUR_MARQUE_TEMPORAIRE == 12, "six random bytes in hexadecimal");
  const mode_t mode = options.mode ? 0600 : 0666;
  uint64_t graine = 0;
  // O_EXCL makes an existing name fail with EEXIST, and only that failure draws another name. Any
  // other one returns at once with its errno, which commencer reports.
  for (int essai = 0; essai < 100; ++essai) {
    // GRND_NONBLOCK fails rather than wait for the kernel's random pool. The process number, a
    // counter and the clock then vary the name, and O_EXCL still settles a collision.
    if (::getrandom(&graine, sizeof graine, GRND_NONBLOCK) != sizeof graine)
      graine ^= static_cast<uint64_t>(::getpid()) << 32 ^ compteur.fetch_add(1) ^
                static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    std::string nom(options.prefixe);
    nom += chemin.filename().string();
    nom += options.marque;
    nom += hexadecimal(reinterpret_cast<const unsigned char*>(&graine), 6);
    temporaire = chemin.parent_path() / nom;
    // Readable too: a download is read back through it (its signature) before it takes the file's place.
    Descripteur fd(::open(temporaire.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (fd || errno != EEXIST) return fd;
  }
  return Descripteur();
}

// The temporary files of the replacements under way, for the exit.
std::mutex verrou_temporaires;
std::set<std::string> temporaires_en_cours;

void noter_temporaire(const std::filesystem::path& temporaire) {
  std::lock_guard l(verrou_temporaires);
  temporaires_en_cours.insert(temporaire.string());
}

// Takes the registry's lock itself, so it must be called without it. After the exit's sweep the
// unlink merely finds nothing.
void retirer_temporaire(const std::filesystem::path& temporaire) {
  {
    std::lock_guard l(verrou_temporaires);
    temporaires_en_cours.erase(temporaire.string());
  }
  ::unlink(temporaire.c_str());
}

Erreur echec_remplacement(const std::filesystem::path& chemin, EchecRemplacement::Etape etape, int numero) {
  Erreur e = erreur_fichier("Impossible d’enregistrer", chemin, numero);
  // Callers find the failed step with detail_de<EchecRemplacement>() instead of reading the text.
  e.detail = std::make_shared<const EchecRemplacement>(etape);
  return e;
}

}  // namespace

Resultat<RemplacementFichier> RemplacementFichier::commencer(const std::filesystem::path& chemin,
                                                             const OptionsRemplacement& options) {
  std::filesystem::path temporaire;
  Descripteur fd = creer_temporaire(chemin, options, temporaire);
  if (!fd) return echec_remplacement(chemin, EchecRemplacement::Etape::creation, errno);
  noter_temporaire(temporaire);
  return RemplacementFichier(chemin, std::move(temporaire), std::move(fd), options.mode);
}

void retirer_temporaires_en_cours() {
  std::lock_guard l(verrou_temporaires);
  // A writer with its descriptor open can go on writing, but its later rename finds no temporary
  // file and fails.
  for (const std::string& t : temporaires_en_cours) ::unlink(t.c_str());
  temporaires_en_cours.clear();
}

RemplacementFichier::RemplacementFichier(RemplacementFichier&& autre) noexcept
    : chemin_(std::move(autre.chemin_)),
      temporaire_(std::move(autre.temporaire_)),
      fd_(std::move(autre.fd_)),
      mode_(autre.mode_) {
  // A moved-from path is not guaranteed to be empty. Left filled, it would make the old object's
  // destructor delete the file the new one is writing.
  autre.temporaire_.clear();
}

RemplacementFichier::~RemplacementFichier() {
  fd_.reset();
  if (!temporaire_.empty()) retirer_temporaire(temporaire_);
}

Vide RemplacementFichier::echouer(EchecRemplacement::Etape etape, int numero) {
  fd_.reset();
  retirer_temporaire(temporaire_);
  // An empty path marks that nothing is left to remove, so the destructor does not unlink a second
  // time.
  temporaire_.clear();
  return echec_remplacement(chemin_, etape, numero);
}

// The order matters: mode and content reach the disk before the rename, so that the name does not
// come to designate a file whose data could still be lost.
Vide RemplacementFichier::terminer() {
  using Etape = EchecRemplacement::Etape;
  if (mode_ && ::fchmod(fd_.get(), *mode_) != 0) return echouer(Etape::droits, errno);
  if (::fsync(fd_.get()) != 0) return echouer(Etape::disque, errno);
  // The descriptor is released before close, whose failure must not lead to a second close: the
  // number could by then belong to another file.
  if (::close(fd_.release()) != 0) return echouer(Etape::disque, errno);
  // Under the registry's lock: the exit's sweep removes it before or not at all.
  int erreur = 0;
  {
    std::lock_guard l(verrou_temporaires);
    if (::rename(temporaire_.c_str(), chemin_.c_str()) != 0) {
      erreur = errno;
    } else {
      temporaires_en_cours.erase(temporaire_.string());
      temporaire_.clear();
    }
  }
  // Handled once the lock is released, because echouer takes the same mutex through
  // retirer_temporaire.
  if (erreur) return echouer(Etape::renommage, erreur);
  // Without this the rename itself may not survive a power cut.
  auto parent = chemin_.parent_path();
  Descripteur d(::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The result is ignored: the new content is already in place, and reporting a failure would
  // suggest that the old one was kept.
  if (d) ::fsync(d.get());
  return {};
}

Vide remplacer_fichier(const std::filesystem::path& chemin, std::string_view contenu,
                       const OptionsRemplacement& options) {
  QEL_ESSAYER(remplacement, RemplacementFichier::commencer(chemin, options));
  // Dropped with the failure, the replacement removes its temporary file.
  if (!ecrire_tout(remplacement.fd(), contenu))
    return echec_remplacement(chemin, EchecRemplacement::Etape::ecriture, errno);
  return remplacement.terminer();
}

namespace {
struct FermerDossier {
  void operator()(DIR* d) const { ::closedir(d); }
};
}  // namespace

size_t balayer_temporaires(const std::filesystem::path& dossier, std::string_view prefixe, std::string_view marque,
                           size_t longueur, std::chrono::seconds age) {
  Descripteur d(::open(dossier.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
  if (!d) return 0;
  std::unique_ptr<DIR, FermerDossier> flux(::fdopendir(d.get()));
  if (!flux) return 0;
  // fdopendir takes over the descriptor only on success, so it is released after that check; on
  // failure d still closes it.
  const int fd_dossier = d.release();  // closed with the listing
  const auto limite = std::chrono::system_clock::now() - age;
  size_t retires = 0;
  while (dirent* e = ::readdir(flux.get())) {
    const std::string_view nom = e->d_name;
    // The minimum length keeps the prefix and the marker from overlapping. With no prefix,
    // "etat.json.tmp-0123456789ab" has 26 characters, and its marker is looked for at 26 - 12 - 5
    // = 9.
    if (!nom.starts_with(prefixe) || nom.size() < prefixe.size() + marque.size() + longueur) continue;
    const size_t debut_marque = nom.size() - longueur - marque.size();
    if (nom.substr(debut_marque, marque.size()) != marque) continue;
    const std::string_view fin = nom.substr(nom.size() - longueur);
    if (!std::all_of(fin.begin(), fin.end(), [](unsigned char c) { return std::isalnum(c) != 0; })) continue;
    struct stat st {};
    // Names are resolved from the open folder, so the check and the removal stay in it even if its
    // path is renamed. Not following links lets a link be seen as such and skipped.
    if (::fstatat(fd_dossier, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    if (std::chrono::system_clock::from_time_t(st.st_mtime) > limite) continue;
    if (::unlinkat(fd_dossier, e->d_name, 0) == 0) ++retires;
  }
  return retires;
}

Resultat<VerrouFichier> VerrouFichier::prendre(const std::filesystem::path& chemin) {
  auto nom = chemin;
  nom += ".verrou";
  Descripteur fd(::open(nom.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0666));
  // The lock is taken to write the file: its failure is that write's.
  if (!fd) return erreur_fichier("Impossible d’enregistrer", chemin, errno);
  // Waits without limit for the other holders; a signal only restarts the wait.
  while (::flock(fd.get(), LOCK_EX) != 0)
    if (errno != EINTR) return erreur_systeme(errno);
  return VerrouFichier(std::move(fd));
}

// Three outcomes: a lock, an empty optional when another holder excludes this mode, or an error
// for anything else.
Resultat<std::optional<VerrouFichier>> VerrouFichier::essayer(const std::filesystem::path& chemin, Mode mode) {
  auto nom = chemin;
  nom += ".verrou";
  Descripteur fd(::open(nom.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0666));
  if (!fd) return erreur_systeme(errno);
  const int operation = (mode == Mode::exclusif ? LOCK_EX : LOCK_SH) | LOCK_NB;
  int r;
  while ((r = ::flock(fd.get(), operation)) != 0 && errno == EINTR) {
  }
  if (r == 0) return std::optional(VerrouFichier(std::move(fd)));
  if (errno == EWOULDBLOCK) return std::optional<VerrouFichier>();
  return erreur_systeme(errno);
}

bool VerrouFichier::seul() {
  if (!fd_) return false;
  int r;
  while ((r = ::flock(fd_.get(), LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (r == 0) return true;
  // A failed conversion may already have lost the shared hold, so the descriptor is dropped too,
  // and later calls answer false.
  fd_.reset();
  return false;
}

Vide creer_dossiers(const std::filesystem::path& dossier) {
  std::error_code ec;
  std::filesystem::create_directories(dossier, ec);
  // A folder that already exists is not an error. On POSIX the code's value is an errno, as
  // erreur_fichier expects.
  if (ec) return erreur_fichier("Impossible de créer le dossier", dossier, ec.value());
  return {};
}

}  // namespace qel
