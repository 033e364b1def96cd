#include "maj/maj.h"

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include <sys/mman.h>

#include <cerrno>
#include <cstring>

#include "http/http.h"
#include "lib/contrat_page.h"
#include "lib/agent.h"
#include "lib/systeme.h"
#include "lib/fichier.h"
#include "lib/jeton.h"
#include "lib/url.h"
#include "maj/image.h"
#include "maj/manifeste.h"
#include "maj/minisign.h"

namespace qel::maj {

namespace {

// Limits of the component: the whole manifest in 60 s; the package, whatever its size, as long as bytes keep
// coming (a total limit would fail every large image on a slow link).
constexpr auto LIMITE_MANIFESTE = std::chrono::milliseconds(60'000);
constexpr auto CONNEXION = std::chrono::milliseconds(60'000);
constexpr size_t DEBIT_MIN = 1024;
constexpr auto INTERVALLE_PROGRESSION = std::chrono::milliseconds(100);
constexpr size_t TAILLE_MAX_MANIFESTE = 1u << 20;
constexpr size_t TAILLE_MAX_PAQUET = size_t{1} << 30;

// The component's own text was English ("Download request failed with status: N").
Erreur echec_statut_telechargement(int statut) {
  return Erreur("Le téléchargement de la mise à jour a échoué : le serveur a répondu " + std::to_string(statut) +
                ". Réessayez plus tard.");
}

http::Requete requete_maj(const ConfigMaj& config, std::string url) {
  http::Requete r;
  r.url = std::move(url);
  r.connexion = CONNEXION;
  r.protocoles = "https";
  r.redirections = 5;
  r.mandataire = http::Mandataire::environnement;
  r.agent_utilisateur = AGENT_UTILISATEUR;
  r.racine_en_plus = config.racine_en_plus;
  return r;
}

// What the download gathers on the engine's thread; read by the task once the transfer has ended. The bytes go
// straight to the new image's file and into the hash: a package is never held in memory.
struct Telechargement {
  int fd = -1;
  EmpreinteProgressive empreinte;
  uint64_t recu = 0;
  std::optional<uint64_t> total;
  int erreur_ecriture = 0;
  std::optional<Jeton> annulation;
  // Progress goes to the page about ten times a second, however small the pieces.
  std::chrono::steady_clock::time_point emission{};
  uint64_t recu_emis = 0;
  bool emis = false;

  void emettre_progression(bool forcer) {
    const auto maintenant = std::chrono::steady_clock::now();
    if (!forcer && emis && maintenant - emission < INTERVALLE_PROGRESSION) return;
    if (forcer && emis && recu_emis == recu) return;
    emission = maintenant;
    recu_emis = recu;
    emis = true;
    emettre_progression_maj(EtapeMaj::telechargement, recu, total);
  }

  void recevoir(std::string_view morceau) {
    if (erreur_ecriture) return;
    if (!ecrire_tout(fd, morceau)) {
      erreur_ecriture = errno ? errno : EIO;
      annulation->annuler();
      return;
    }
    empreinte.ajouter(morceau);
    recu += morceau.size();
    emettre_progression(false);
  }
};

// The window the minimum rate of a download is measured over, in whole seconds.
std::chrono::seconds fenetre_debit() {
  return std::max(std::chrono::seconds(1),
                  std::chrono::ceil<std::chrono::seconds>(delais_du_processus(DELAIS_MAJ).fenetre_debit));
}

// The downloaded file, mapped for the legacy form of signature (signed over the bytes themselves); the prehashed
// form never touches it.
class Projection {
 public:
  Projection(int fd, size_t taille) : taille_(taille) {
    if (taille) adresse_ = ::mmap(nullptr, taille, PROT_READ, MAP_SHARED, fd, 0);
  }
  ~Projection() {
    if (adresse_ != MAP_FAILED) ::munmap(adresse_, taille_);
  }
  Projection(const Projection&) = delete;
  Projection& operator=(const Projection&) = delete;
  bool valide() const { return taille_ == 0 || adresse_ != MAP_FAILED; }
  std::string_view vue() const {
    return adresse_ == MAP_FAILED ? std::string_view() : std::string_view(static_cast<const char*>(adresse_), taille_);
  }

 private:
  void* adresse_ = MAP_FAILED;
  size_t taille_;
};

std::optional<uint64_t> longueur_annoncee(const std::vector<http::EnTete>& entetes) {
  for (const auto& [nom, valeur] : entetes) {
    if (nom != "content-length") continue;
    uint64_t n = 0;
    auto [fin, err] = std::from_chars(valeur.data(), valeur.data() + valeur.size(), n);
    if (err == std::errc() && fin == valeur.data() + valeur.size() && !valeur.empty()) return n;
  }
  return std::nullopt;
}

}  // namespace

namespace {

// An installation under way, as the exit waits for it.
class PresenceMaj {
 public:
  explicit PresenceMaj(ArretMaj* a) : a_(a) {
    if (a_) a_->entrer();
  }
  ~PresenceMaj() {
    if (a_) a_->sortir();
  }
  PresenceMaj(const PresenceMaj&) = delete;
  PresenceMaj& operator=(const PresenceMaj&) = delete;

 private:
  ArretMaj* a_;
};

}  // namespace

namespace detail {
struct ArretTelechargement {
  // A child of the root: the exit ends the download at once, whoever awaits it.
  Jeton annulation = jeton_racine().enfant();
  std::atomic<bool> demande{false};
};
}  // namespace detail

bool ArretMaj::annuler() {
  std::lock_guard verrou(m_);
  if (!en_cours_) return false;
  en_cours_->demande = true;
  en_cours_->annulation.annuler();
  return true;
}

void ArretMaj::armer(std::shared_ptr<detail::ArretTelechargement> arret) {
  std::lock_guard verrou(m_);
  en_cours_ = std::move(arret);
}

void ArretMaj::desarmer() {
  std::lock_guard verrou(m_);
  en_cours_.reset();
}

void ArretMaj::arreter_a_la_sortie(std::chrono::milliseconds attente) {
  annuler();
  const auto limite = std::chrono::steady_clock::now() + attente;
  while (actives_.load() > 0 && std::chrono::steady_clock::now() < limite)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

ConfigMaj config_effective() {
  ConfigMaj c = config_publiee();
  if (auto url = url_maj()) {
    c.endpoint = *url;
    // Only beside a test endpoint on this computer; an unreadable file is ignored.
    if (const char* ca = std::getenv("QEL_DESKTOP_MAJ_CA"); ca && *ca) {
      auto pem = lire_fichier_regulier(ca, TAILLE_MAX_REGLAGES);
      if (pem.contenu) c.racine_en_plus = std::move(pem.contenu);
    }
    // The tests' own signing key, trusted only by a session already pointed at a release server on this
    // computer under the tests' authority: every other session checks packages against the release key.
    if (const char* cle = std::getenv("QEL_DESKTOP_MAJ_CLE_TEST"); cle && *cle && c.racine_en_plus) c.cle = cle;
  }
  return c;
}

// An image is offered its update in place only when it can be replaced where it lies: one named by a relative
// APPIMAGE, the running program itself, another application's image or one that cannot be written is updated as a
// package is, from the download page, rather than offered an installation that would fail.
ModeMaj mode_maj() {
  if (!std::getenv("APPIMAGE")) return ModeMaj::lien;
  return image_a_remplacer(EnvironnementImage::du_processus()) ? ModeMaj::integree : ModeMaj::lien;
}

void emettre_progression_maj(EtapeMaj etape, uint64_t recu, std::optional<uint64_t> total) {
  // Byte counts of one package: far below what a signed 64-bit integer holds.
  ProgressionMaj p;
  p.etape = etape;
  p.recu = static_cast<int64_t>(recu);
  if (total) p.total = static_cast<int64_t>(*total);
  emettre_page_maj_app(p);
}

awaitable<MajApp> chercher_maj(EmplacementMaj& emplacement, const ConfigMaj& config) {
  MajApp reponse;
  reponse.actuelle = config.version_actuelle;
  // Deciding looks at the image's file: on the blocking pool.
  auto decider = [] { return mode_maj(); };
  reponse.mode = co_await bloquant(decider);

  http::Requete r = requete_maj(config, config.endpoint);
  r.totale = LIMITE_MANIFESTE;
  r.corps_max = TAILLE_MAX_MANIFESTE;
  r.entetes.emplace_back("Accept", "application/json");
  auto issue = co_await http::transferer(std::move(r));
  if (auto* e = std::get_if<http::Echec>(&issue)) {
    reponse.message = "Vérification impossible : " + e->erreur().texte;
    co_return reponse;
  }
  const auto& rep = std::get<http::Reponse>(issue);
  auto offre = analyser_manifeste(rep.statut, rep.corps, config);
  if (!offre) {
    reponse.message = "Vérification impossible : " + offre.erreur().texte;
    co_return reponse;
  }
  if (!*offre) co_return reponse;

  MajEnAttente& maj = **offre;
  reponse.disponible = maj.version;
  reponse.notes = maj.notes;
  if (auto d = maj.manifeste.find("pub_date"); d != maj.manifeste.end() && d->is_string())
    reponse.date = d->get<std::string>();
  auto acces = co_await emplacement.prendre();
  *acces = std::move(maj);
  co_return reponse;
}

awaitable<Vide> appliquer_maj(EmplacementMaj& emplacement, const ConfigMaj& config, ArretMaj* arret) {
  // A package's copy is sent to the download page; an image that cannot be replaced is told why just below.
  if (!std::getenv("APPIMAGE")) co_return Erreur("Ce paquet (.deb) se met à jour depuis la page de téléchargement.");
  // Checked before anything is taken or fetched: a refused copy keeps its pending update.
  auto trouver_image = [] { return image_a_remplacer(EnvironnementImage::du_processus()); };
  QEL_CO_ESSAYER(image, co_await bloquant(trouver_image));

  std::optional<MajEnAttente> maj;
  {
    auto acces = co_await emplacement.prendre();
    maj = std::exchange(*acces, std::nullopt);
  }
  if (!maj) co_return Erreur("Aucune mise à jour à installer : vérifiez d’abord.");
  const std::string echec = "La mise à jour " + maj->version + " n’a pas pu être installée";

  // Said before anything is fetched: the package, and the key check that follows, must not travel in clear.
  if (auto url = analyser_url(maj->url); !url || url->schema != "https")
    co_return Erreur(echec, Erreur("le paquet n’est pas servi en https"));

  auto cle = lire_cle_minisign(config.cle);
  if (!cle) co_return Erreur(echec, std::move(cle).erreur());

  // Before the new image's file, so that it goes after it.
  const PresenceMaj presence(arret);
  auto creer = [&] { return NouvelleImage::creer(image); };
  auto nouvelle = co_await bloquant(creer);
  if (!nouvelle) co_return Erreur(echec, std::move(nouvelle).erreur());

  auto stop = std::make_shared<detail::ArretTelechargement>();
  auto telechargement = std::make_shared<Telechargement>();
  telechargement->fd = nouvelle->fd();
  telechargement->annulation = stop->annulation;
  http::Requete r = requete_maj(config, maj->url);
  r.totale = std::nullopt;
  r.sans_progres = fenetre_debit();
  r.debit_min = DEBIT_MIN;
  r.corps_max = TAILLE_MAX_PAQUET;
  r.refuser_erreurs = true;
  r.annulation = stop->annulation;
  r.entetes.emplace_back("Accept", "application/octet-stream");
  r.sur_entetes = [telechargement](const std::vector<http::EnTete>& entetes) {
    telechargement->total = longueur_annoncee(entetes);
  };
  r.flux = [telechargement](std::string_view morceau) { telechargement->recevoir(morceau); };
  if (arret) arret->armer(stop);
  auto issue = co_await http::transferer(std::move(r));
  if (arret) arret->desarmer();

  if (stop->demande) {
    // The user's own stop: the offer stays installable, unless a newer check replaced it meanwhile.
    auto acces = co_await emplacement.prendre();
    if (!*acces) *acces = std::move(maj);
    co_return Erreur(MAJ_ANNULEE);
  }
  if (int e = telechargement->erreur_ecriture)
    co_return Erreur(echec,
                     Erreur("écriture du paquet sur le disque impossible (" + texte_erreur_systeme(e).raison + ")"));
  if (auto* e = std::get_if<http::Echec>(&issue)) {
    if (e->panne == http::Panne::statut) co_return echec_statut_telechargement(e->statut);
    if (e->panne == http::Panne::delai && e->pendant_corps)
      co_return Erreur(echec, Erreur("le téléchargement est trop lent (moins de 1 Ko/s pendant " +
                                     std::to_string(fenetre_debit().count()) + " s) : réessayez plus tard"));
    co_return Erreur(echec, e->erreur());
  }
  if (auto statut = std::get<http::Reponse>(issue).statut; statut < 200 || statut > 299)
    co_return echec_statut_telechargement(statut);
  telechargement->emettre_progression(true);

  const uint64_t taille = telechargement->recu;
  const EmpreinteMinisign empreinte = telechargement->empreinte.finir();
  // Reading back a large image takes a while: off the runtime's threads, like the writing.
  auto verifier = [&]() -> Resultat<std::string> {
    Projection projection(nouvelle->fd(), taille);
    if (!projection.valide())
      return Erreur("relecture du paquet impossible (" + texte_erreur_systeme(errno).raison + ")");
    return verifier_minisign(projection.vue(), maj->signature, *cle, &empreinte);
  };
  auto commentaire = co_await bloquant(verifier);
  if (!commentaire) co_return Erreur(echec, std::move(commentaire).erreur());
  // A valid signature only says the package is ours: its comment must name what the manifest offered.
  if (auto v = verifier_commentaire_publication(*commentaire, maj->version, config.cible); !v)
    co_return Erreur(echec, std::move(v).erreur());
  emettre_progression_maj(EtapeMaj::installation, taille, taille);
  auto installer = [&] { return nouvelle->installer(); };
  QEL_CO_ESSAYER_VIDE(co_await bloquant(installer));
  emettre_progression_maj(EtapeMaj::installee, taille, taille);
  co_return Vide();
}

}  // namespace qel::maj
