#include "installation/installation.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "installation/analyse.h"
#include "installation/delais.h"
#include "installation/espace.h"
#include "installation/journal.h"
#include "outil/localisation.h"
#include "installation/site.h"
#include "lib/fichier.h"
#include "lib/systeme.h"
#include "passerelle/passerelle.h"
#include "outil/cli.h"
#include "processus/arret.h"
#include "processus/enfant.h"

namespace qel::installation {

namespace {

using Suivi = std::shared_ptr<Verrouille<SuiviInstallation>>;

constexpr auto PAS_SURVEILLANCE = std::chrono::milliseconds(100);

// What the task carries from the request.
struct Demande {
  Chemins chemins;
  Suivi suivi;
  std::optional<std::string> version;
  Jeton annulation;
  bool deja_installe = false;
  // Held by us and handed to the installer, whose processes keep it held while any of them runs: an
  // installer left running by a killed copy of the app is never joined by a second one.
  std::shared_ptr<Descripteur> verrou{};
};

// Across processes: the flock of installation.verrou, taken without waiting.
Resultat<std::shared_ptr<Descripteur>> prendre_verrou_installation(const fs::path& dossier_app) {
  const fs::path chemin = dossier_app / "installation.verrou";
  auto fd =
      std::make_shared<Descripteur>(::open(chemin.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0666));
  if (!*fd) return erreur_systeme(errno);
  while (::flock(fd->get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK)
      return Erreur(
          "Une installation de Qel lancée avant le dernier arrêt de Qel Doveroz est encore en cours. "
          "Patientez quelques minutes, puis réessayez.");
    return erreur_systeme(errno);
  }
  return fd;
}

EchecInstallation echec(Erreur e) { return EchecInstallation(std::move(e)); }

// Whether the unreaped child has ended, without reaping it: its pid, and so its process group's number, stay
// ours until we reap it.
bool a_fini(int pidfd) {
  siginfo_t info{};
  if (::waitid(P_PIDFD, pidfd, &info, WEXITED | WNOHANG | WNOWAIT) != 0) return true;
  return info.si_pid != 0;
}

struct FermerDossier {
  void operator()(DIR* d) const { ::closedir(d); }
};

// Whether a process of the group is still alive (zombies aside); none when /proc cannot be read.
std::optional<bool> groupe_vivant(pid_t pgid) {
  std::unique_ptr<DIR, FermerDossier> d(::opendir("/proc"));
  if (!d) return std::nullopt;
  bool vivant = false;
  while (dirent* e = ::readdir(d.get())) {
    if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
    std::ifstream f(std::string("/proc/") + e->d_name + "/stat");
    std::string stat;
    if (!f || !std::getline(f, stat)) continue;
    auto fin_nom = stat.rfind(')');
    if (fin_nom == std::string::npos) continue;
    std::istringstream champs(stat.substr(fin_nom + 1));
    char etat = 0;
    long parent = 0, groupe = 0;
    if (!(champs >> etat >> parent >> groupe)) continue;
    if (groupe == pgid && etat != 'Z' && etat != 'X') {
      vivant = true;
      break;
    }
  }
  return vivant;
}

// Readers that outlive the installer (a background process keeps their pipe open) are closed after a grace.
// (Awaited coroutines here take their arguments by reference: see bloquant.h.)
awaitable<void> fermer_lecteurs(const std::vector<std::shared_ptr<LecteurTube>>& lecteurs,
                                std::chrono::steady_clock::duration grace) {
  auto echeance = std::chrono::steady_clock::now() + grace;
  for (auto& l : lecteurs) {
    auto reste = std::max(echeance - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration::zero());
    if (!co_await l->attendre_fin(reste)) {
      l->fermer();
      co_await l->attendre_fin(std::chrono::seconds(5));
    }
  }
}

// Built outside the coroutine: g++ 12 cannot keep a braced list in a coroutine frame.
// The last resort waits nothing here: the child is reaped right after.
processus::PlanArret plan_annulation() {
  const auto& d = delais_installation();
  return {{{SIGTERM, d.annulation}}, d.pas_annulation, milliseconds(0)};
}

// SIGTERM to the whole group; once the delay has passed, SIGKILL to what is left of it (the child too).
awaitable<void> arreter_groupe(processus::Enfant& enfant, int pidfd) {
  const pid_t pgid = enfant.pid();
  auto fini = [pidfd, pgid] { return a_fini(pidfd) && !groupe_vivant(pgid).value_or(false); };
  (void)co_await processus::arreter_groupe(enfant, plan_annulation(), fini);
  co_await enfant.attendre();
}

awaitable<void> fermer_lecteurs_plus_tard(std::vector<std::shared_ptr<LecteurTube>> lecteurs,
                                          std::chrono::steady_clock::duration grace) {
  co_await fermer_lecteurs(lecteurs, grace);
}

// Steps of one installation up to the installer's end; none when it succeeded.
awaitable<std::optional<EchecInstallation>> derouler(Demande& dm) {
  const Chemins& c = dm.chemins;
  signaler_etape(EtapeInstallateur::preparation, StatutEtape::en_cours, std::nullopt);

  auto mesurer = [&c] { return verifier_espace(c.prefixe); };
  auto bilan = co_await bloquant(mesurer);
  if (!bilan.suffisant) co_return EchecInstallation(PlaceInsuffisante{message_place_manquante(bilan.manque)});

  if (!bash_present()) co_return echec(Erreur("bash est introuvable sur ce système."));

  const fs::path script = c.dossier_app / FICHIER_SCRIPT;
  const std::string base = url_base_site();
  const std::string url = base + "/install.sh";

  auto issue = co_await obtenir_du_site(url, delais_installation().telechargement);
  if (auto* e = std::get_if<http::Echec>(&issue)) {
    journaliser_installation("Téléchargement de " + url + " : " + e->detail);
    std::string phrase = phrase_echec_site(*e);
    if (e->pendant_corps) co_return echec(Erreur(std::move(phrase)));
    // The sentence goes on after the colon: no capital, no full stop of its own.
    if (!phrase.empty() && phrase.back() == '.') phrase.pop_back();
    if (!phrase.empty() && phrase[0] >= 'A' && phrase[0] <= 'Z') phrase[0] = static_cast<char>(phrase[0] - 'A' + 'a');
    co_return EchecInstallation(SiteInjoignable{"Le site de Qel est injoignable (" + url + ") : " + phrase +
                                                ". Vérifiez la connexion réseau."});
  }
  http::Reponse& r = std::get<http::Reponse>(issue);
  if (!est_installeur(r.corps))
    co_return echec(Erreur("Le fichier reçu de " + url + " n’est pas l’installeur de Qel."));

  auto ecrire = [&c, &script, &r]() -> Vide {
    std::error_code ec;
    fs::create_directories(c.dossier_app, ec);
    if (ec) return Erreur(ec.message());
    return ecrire_script(script, r.corps);
  };
  auto ecrit = co_await bloquant(ecrire);
  if (!ecrit) co_return echec(std::move(ecrit).erreur());

  signaler_etape(EtapeInstallateur::preparation, StatutEtape::info,
                 "Installeur : " + url + " (SHA-256 " + empreinte_sha256(r.corps).substr(0, 16) + "…)");
  r.corps.clear();

  processus::OptionsEnfant o;
  o.programme = "bash";
  o.arguments = arguments_installeur(script, dm.version);
  auto calculer_path = [&c] { return outil::path_shell_connexion(c); };
  std::string path = co_await bloquant(calculer_path);
  o.environnement = environnement_installeur(processus::environnement_actuel(), c, path, base);
  o.entree = processus::Flux::Nul();
  o.sortie = processus::Flux::Tube();
  o.erreur = processus::Flux::Tube();
  o.nouveau_groupe = true;
  o.tuer_a_la_liberation = true;
  o.descripteur_garde = dm.verrou ? dm.verrou->get() : -1;
  auto lance = processus::Enfant::lancer(std::move(o));
  if (!lance) co_return echec(Erreur("lancement de l’installeur", lance.erreur()));
  std::unique_ptr<processus::Enfant> enfant = std::move(*lance);

  // Our own handle on the process, to learn of its end without reaping it.
  Descripteur pidfd(static_cast<int>(::syscall(SYS_pidfd_open, enfant->pid(), 0)));
  if (!pidfd) co_return echec(erreur_systeme(errno));

  auto lignes_erreurs = std::make_shared<Verrouille<std::vector<std::string>>>();
  auto erreurs = LecteurTube::creer(enfant->prendre_erreur());
  auto sortie = LecteurTube::creer(enfant->prendre_sortie());
  erreurs->lire_erreurs_installeur(lignes_erreurs);
  sortie->lire_sortie_installeur();

  // The cancellation wakes us at once; the installer's end is looked at between two waits.
  bool annulee = false;
  while (!a_fini(pidfd.get())) {
    if (co_await dm.annulation.attendre_pendant(PAS_SURVEILLANCE)) {
      annulee = true;
      break;
    }
  }
  const auto grace = delais_installation().lecteurs;
  std::vector<std::shared_ptr<LecteurTube>> lecteurs{sortie, erreurs};

  if (annulee) {
    co_await arreter_groupe(*enfant, pidfd.get());
    lancer(fermer_lecteurs_plus_tard(std::move(lecteurs), grace));
    co_return EchecInstallation(Annulation{dm.deja_installe});
  }

  auto statut = co_await enfant->attendre();
  co_await fermer_lecteurs(lecteurs, grace);
  if (statut.reussi()) co_return std::nullopt;

  std::vector<std::string> copie;
  {
    auto l = co_await lignes_erreurs->prendre();
    copie = *l;
  }
  auto analyser = [&copie, &statut, &c] { return analyser_echec(copie, statut.code, statut.signal, c.home); };
  std::string texte = co_await bloquant(analyser);
  co_return echec(Erreur(std::move(texte)));
}

awaitable<void> tache_installation(Demande dm) {
  auto issue = co_await derouler(dm);
  // Let go before the installation is said over: the next one, asked for as soon as the page hears of the end,
  // must find the lock free (the installer's processes, all ended or killed by now, held it with us).
  dm.verrou.reset();
  {
    auto s = co_await dm.suivi->prendre();
    s->en_cours = false;
    s->annulation.reset();
  }
  if (!issue) {
    effacer_besoin_releve();
    terminer_installation(true, std::nullopt, false, std::nullopt);
    co_return;
  }
  auto finir = [&issue, &dm] { finir_echec(*issue, dm.chemins, dm.deja_installe); };
  co_await bloquant(finir);
}

}  // namespace

std::string phrase_echec_site(const http::Echec& echec) {
  if (echec.panne == http::Panne::transfert) return "Le téléchargement depuis « " + echec.hote + " » a été interrompu.";
  return echec.erreur().texte;
}

bool est_installeur(std::string_view corps) {
  return corps.size() >= 2 && corps.starts_with("#!") && corps.find("Installeur Qel") != std::string_view::npos;
}

std::vector<std::string> arguments_installeur(const fs::path& script, const std::optional<std::string>& version) {
  std::vector<std::string> a{script.string(), "--sans-config"};
  if (version) {
    a.push_back("--version");
    a.push_back(*version);
  }
  return a;
}

std::vector<std::string> environnement_installeur(std::vector<std::string> env, const Chemins& c,
                                                  const std::string& path, const std::string& url_site) {
  auto definir = [&env](std::string_view nom, const std::optional<std::string>& valeur) {
    std::string prefixe = std::string(nom) + "=";
    std::erase_if(env, [&](const std::string& e) { return e.starts_with(prefixe); });
    if (valeur) env.push_back(prefixe + *valeur);
  };
  definir("QEL_INSTALL_SANS_TTY", "1");
  definir("QEL_HOME", c.qel_home.string());
  definir("NO_COLOR", "1");
  definir("TERM", "dumb");
  definir("PATH", path);
  // The installer fetches from the site we checked, never from an address inherited from elsewhere.
  definir("QEL_BASE_URL", url_site != url_site_par_defaut() ? std::optional(url_site) : std::nullopt);
  return env;
}

std::optional<fs::path> bash_present() {
  for (const char* p : {"/bin/bash", "/usr/bin/bash", "/usr/local/bin/bash"}) {
    struct stat st {};
    if (::stat(p, &st) == 0 && S_ISREG(st.st_mode)) return fs::path(p);
  }
  return std::nullopt;
}

Vide ecrire_script(const fs::path& chemin, std::string_view corps) {
  OptionsRemplacement options;
  options.mode = 0600;
  return remplacer_fichier(chemin, corps, options);
}

std::string empreinte_sha256(std::string_view octets) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(octets.data(), octets.size(), md, &n, EVP_sha256(), nullptr);
  return hexadecimal(md, n);
}

awaitable<Vide> demander_installation(Installation& installation, passerelle::Passerelle& passerelle,
                                      const std::optional<std::string>& version) {
  co_await passerelle::arreter_passerelle_locale(passerelle);

  Demande dm{installation.chemins, installation.suivi, version, nouvelle_annulation(), false};
  {
    auto s = co_await dm.suivi->prendre();
    if (s->en_cours) co_return Erreur(TEXTE_DEJA_EN_COURS);
    s->en_cours = true;
    s->annulation = dm.annulation;
  }

  auto preparer = [&dm]() -> Vide {
    std::error_code ec;
    fs::create_directories(dm.chemins.dossier_app, ec);
    fs::path journal = dm.chemins.dossier_app / FICHIER_JOURNAL_INSTALLATION;
    // Something planted in the log's place is left alone, and the installation does not start (the installer
    // is written to the same folder, so a log that cannot be written would stop it anyway).
    QEL_ESSAYER(verrou, prendre_verrou_installation(dm.chemins.dossier_app));
    dm.verrou = std::move(verrou);
    QEL_ESSAYER(fd, ouvrir_fichier_propre(journal, O_WRONLY | O_CREAT | O_TRUNC));
    std::FILE* f = ::fdopen(fd.get(), "w");
    if (f) fd.release();  // the stream's now
    remplacer_fichier_installation(f);
    memoriser_rapport_installeur(std::nullopt);
    dm.deja_installe = outil::commande_installee(dm.chemins).has_value();
    return {};
  };
  if (auto pret = co_await bloquant(preparer); !pret) {
    auto s = co_await dm.suivi->prendre();
    s->en_cours = false;
    s->annulation.reset();
    co_return std::move(pret).erreur();
  }

  lancer(tache_installation(std::move(dm)));
  co_return Vide{};
}

awaitable<void> annuler_installation(Installation& installation) {
  std::optional<Jeton> a;
  {
    auto s = co_await installation->prendre();
    a = std::exchange(s->annulation, std::nullopt);
  }
  if (a) a->annuler();
}

void annuler_a_la_sortie(Installation& installation, std::chrono::milliseconds attente, std::chrono::milliseconds pas) {
  std::optional<Jeton> annulation;
  {
    auto suivi = installation->essayer();
    if (!suivi) return;
    annulation = std::exchange((*suivi)->annulation, std::nullopt);
  }
  if (!annulation) return;
  annulation->annuler();
  const auto limite = std::chrono::steady_clock::now() + attente;
  while (std::chrono::steady_clock::now() < limite) {
    if (auto suivi = installation->essayer(); suivi && !(*suivi)->en_cours) return;
    std::this_thread::sleep_for(pas);
  }
}

}  // namespace qel::installation
