#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "config/config.h"
#include "lib/fichier.h"
#include "lib/temps.h"
#include "outil/localisation.h"
#include "lib/plantage.h"
#include "lib/systeme.h"
#include "lib/texte.h"
#include "passerelle/interne.h"
#include "passerelle/passerelle.h"
#include "outil/cli.h"
#include "outil/ecriture.h"
#include "rapport_auto/rapport_auto.h"

namespace qel::passerelle {

namespace {

bool hote_boucle(std::string_view h) { return h == "127.0.0.1" || h == "localhost" || h == "::1"; }

// 32 bytes of the system's cryptographic source, as 64 lower-case hexadecimal digits.
std::string nouvelle_cle() {
  unsigned char octets[32];
  if (RAND_bytes(octets, sizeof octets) != 1) panique("source d’aléa indisponible pour la clé de l’API locale");
  std::string cle = hexadecimal(octets, sizeof octets);
  OPENSSL_cleanse(octets, sizeof octets);
  return cle;
}

// Where .env's content lives. People keep their dotfiles in a managed folder and link them: the rewrite lands in
// the linked file and keeps the link. Followed one link at a time, so that a dangling link is written through too.
Resultat<fs::path> fichier_vise(fs::path chemin) {
  for (int liens = 0; liens < 40; ++liens) {
    struct stat st {};
    if (::lstat(chemin.c_str(), &st) != 0) {
      if (errno == ENOENT) return chemin;
      return erreur_systeme(errno);
    }
    if (!S_ISLNK(st.st_mode)) return chemin;
    std::error_code ec;
    fs::path cible = fs::read_symlink(chemin, ec);
    if (ec) return Erreur(ec.message());
    chemin = cible.is_absolute() ? cible : chemin.parent_path() / cible;
  }
  return erreur_systeme(ELOOP);
}

struct EnvPrepare {
  ApiLocale api;
  bool reecrit = false;
};

// Rewrites .env with the API enabled on the loopback address with a key, unless it already is (another copy
// did it first); gives the settings read back. The caller holds the configuration's lock.
Resultat<EnvPrepare> preparer_env(const Chemins& chemins) {
  const fs::path& dossier = chemins.qel_home;
  const ApiLocale actuelle = config::api_locale(dossier);
  if (actuelle.active && actuelle.cle && hote_boucle(actuelle.hote)) return EnvPrepare{actuelle, false};
  ApiLocale voulue;
  voulue.active = true;
  voulue.hote = "127.0.0.1";
  voulue.cle = actuelle.cle ? *actuelle.cle : nouvelle_cle();
  voulue.port = actuelle.port;

  std::error_code ec;
  fs::create_directories(dossier, ec);
  if (ec) return Erreur("création de " + texte_chemin(dossier), Erreur(ec.message()));

  const fs::path env = dossier / ".env";
  auto lecture = lire_fichier_regulier(env, TAILLE_MAX_REGLAGES);
  std::string ancien;
  if (lecture.contenu) {
    // Read as empty, such a file would lose every other setting (the providers' keys among them).
    if (!utf8_valide(*lecture.contenu))
      return Erreur("Le fichier " + texte_chemin(env) +
                    " n’est pas du texte UTF-8 : Qel Doveroz ne le modifie pas. Corrigez-le, puis réessayez.");
    ancien = std::move(*lecture.contenu);
  } else if (lecture.erreur != ENOENT) {
    return Erreur("Le fichier " + texte_chemin(env) + " ne peut pas être lu (" +
                      texte_erreur_systeme(lecture.erreur).raison +
                      ") : Qel Doveroz ne le modifie pas. Corrigez-le, puis réessayez.",
                  erreur_systeme(lecture.erreur));
  }
  std::string nouveau = reecrire_env(ancien, voulue);

  auto vise = fichier_vise(env);
  if (!vise) return Erreur("écriture du .env", std::move(vise).erreur());
  // Beside the file it replaces, for the rename to stay within one file system; the file holds the providers'
  // keys, so it stays its owner's alone.
  OptionsRemplacement options;
  options.mode = 0600;
  auto remplace = remplacer_fichier(*vise, nouveau, options);
  OPENSSL_cleanse(nouveau.data(), nouveau.size());
  if (!remplace) {
    const auto* echec = remplace.erreur().detail_de<EchecRemplacement>();
    const bool renommage = echec && echec->etape == EchecRemplacement::Etape::renommage;
    return Erreur(renommage ? "remplacement du .env" : "écriture du .env", std::move(remplace).erreur());
  }

  ApiLocale relue = config::api_locale(dossier);
  if (!relue.active || relue.cle != voulue.cle || !hote_boucle(relue.hote) || relue.port != voulue.port)
    return Erreur("Le fichier .env de Qel n’a pas pu être préparé pour l’API locale.");
  return EnvPrepare{relue, true};
}

// A start that fails after it showed `demarrage` says why, instead of looking under way for ever.
awaitable<Vide> echec(Passerelle& passerelle, Erreur e) {
  auto p = co_await passerelle.prendre();
  p->statut = StatutPasserelle::erreur;
  p->message = e.texte;
  co_return e;
}

constexpr const char* NE_REPOND_PAS =
    "La passerelle ne répond pas. Consultez les journaux techniques (Réglages › Vos données).";

// A stop asked for meanwhile: the start steps aside and leaves the record to that stop.
Erreur interrompu() { return Erreur("Le démarrage de Qel a été interrompu par un arrêt."); }

// Interrupted once the service manager was asked to restart the gateway: it may be starting it, so the stop that
// interrupted us asks the service to stop it.
awaitable<Vide> interrompu_service(Passerelle& passerelle) {
  auto p = co_await passerelle.prendre();
  p->par_service = true;
  co_return interrompu();
}

std::string entete_journal() {
  return "\n=== Qel Doveroz : démarrage de la passerelle (" + std::to_string(maintenant()) + ") ===\n";
}

awaitable<Vide> lancer_enfant(Passerelle& passerelle, const fs::path& commande, const ApiLocale& api, Jeton arret) {
  const fs::path& dossier_app = passerelle.chemins.dossier_app;
  std::error_code ec;
  fs::create_directories(dossier_app, ec);
  auto journal = ouvrir_fichier_propre(dossier_app / FICHIER_JOURNAL, O_WRONLY | O_APPEND | O_CREAT);
  if (!journal) co_return co_await echec(passerelle, std::move(journal).erreur());
  Descripteur fd = std::move(*journal);
  // A full disk would take the gateway's output, and the gateway with it: it would end with nothing in its log
  // to say why.
  if (!ecrire_tout(fd.get(), entete_journal()) && (errno == ENOSPC || errno == EDQUOT)) {
    const int e = errno;
    fd.reset();
    co_return co_await echec(passerelle, Erreur("Le disque de " + texte_chemin(dossier_app) +
                                                    " est plein : la passerelle ne pourrait pas y écrire son journal. "
                                                    "Libérez de la place, puis réessayez.",
                                                erreur_systeme(e)));
  }
  Descripteur fd_erreur(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3));
  if (!fd_erreur) {
    int e = errno;
    fd.reset();
    co_return co_await echec(passerelle, erreur_systeme(e));
  }

  auto preparer_options = [&] {
    return outil::environnement_enfant(commande, interne::arguments_gateway("run"), passerelle.chemins);
  };
  auto options = co_await bloquant(preparer_options);
  // Past this point a child is ours: a stop that came meanwhile must not find one it does not know of yet.
  if (arret.annule()) co_return interrompu();
  auto& env = *options.environnement;
  std::erase_if(env, [](const std::string& e) { return e.starts_with("QEL_NO_UPDATE_CHECK="); });
  env.push_back("QEL_NO_UPDATE_CHECK=1");
  options.entree = processus::Flux::Nul();
  options.sortie = processus::Flux::Descripteur(fd.get());
  options.erreur = processus::Flux::Descripteur(fd_erreur.get());
  options.nouveau_groupe = true;
  // The gateway outlives its handle: stopping it is the stop's and the exit handler's decision.
  options.tuer_a_la_liberation = false;
  // Killed between the spawn and the line that names the child in passerelle.pid, we would leave a gateway that
  // no copy knows of: the next start would run a second one beside it, which dies on the port while the first
  // answers in its place. So the child waits, as a shell holding the gateway's command line, until we have
  // named it; the end of the pipe without our word (we died first) ends it before it becomes the gateway.
  int tube[2];
  if (::pipe2(tube, O_CLOEXEC) != 0) co_return co_await echec(passerelle, erreur_lancement(erreur_systeme(errno)));
  Descripteur attente(tube[0]), feu_vert(tube[1]);
  {
    std::vector<std::string> args = {"-c", "IFS= read -r mot <&3 && [ \"$mot\" = nomme ] && exec 3<&- \"$@\"",
                                     "qel-passerelle", options.programme.string()};
    args.insert(args.end(), options.arguments.begin(), options.arguments.end());
    options.programme = "/bin/sh";
    options.arguments = std::move(args);
    options.descripteur_garde = attente.get();
  }
  auto enfant = processus::Enfant::lancer(std::move(options));
  fd.reset();
  fd_erreur.reset();
  attente.reset();
  if (!enfant) co_return co_await echec(passerelle, erreur_lancement(enfant.erreur()));
  if (delais().nommage.count() > 0) (void)co_await arret.attendre_pendant(delais().nommage);

  {
    std::string pid = std::to_string((*enfant)->pid());
    auto f = ouvrir_fichier_propre(dossier_app / FICHIER_PID, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (f) (void)ecrire_tout(f->get(), pid);
  }
  (void)ecrire_tout(feu_vert.get(), "nomme\n");
  feu_vert.reset();
  {
    auto p = co_await passerelle.prendre();
    p->processus = std::move(*enfant);
    p->par_service = false;
    interne::noter_pid(*p, std::nullopt);
  }

  bool prete = co_await attendre_prete(delais().prete_enfant, api, passerelle, Suivi{.enfant = true}, arret);
  auto p = co_await passerelle.prendre();
  // The child stays recorded: the stop that interrupted us stops it.
  if (!prete && arret.annule() && p->processus) co_return interrompu();
  if (prete) {
    p->statut = StatutPasserelle::prete;
    p->message.reset();
    co_return Vide{};
  }
  verifier_fin_passerelle(*p, dossier_app);
  if (p->statut != StatutPasserelle::erreur) {
    p->statut = StatutPasserelle::erreur;
    p->message = NE_REPOND_PAS;
  }
  co_return Erreur(p->message.value_or(""));
}

// A gateway of ours that an earlier run started and left behind (killed while its gateway was still starting, or
// kept running on purpose), named in passerelle.pid: waited for until it answers, then recognised by the next
// step, and never doubled. A second one would only die on the port the first takes, while the first went on
// answering unknown to us, and outlived us. Its id is recorded at once, so that a stop meanwhile stops it.
awaitable<Vide> attendre_laissee(Passerelle& passerelle, const ApiLocale& api, bool reecrit,
                                 std::optional<uint32_t> pid_enfant, Jeton arret) {
  const fs::path& dossier_app = passerelle.chemins.dossier_app;
  auto lire = [&] { return lire_pid_passerelle(dossier_app); };
  const std::optional<uint32_t> laissee = co_await bloquant(lire);
  if (!laissee || laissee == pid_enfant) co_return Vide{};
  // Started before the settings were just replaced: it would never accept them. Ours to stop, to free the port.
  if (reecrit) {
    co_await interne::arreter_laissee(*laissee, dossier_app);
    co_return Vide{};
  }
  {
    auto p = co_await passerelle.prendre();
    interne::noter_pid(*p, laissee);
  }
  const bool prete = co_await attendre_prete(delais().prete_enfant, api, passerelle, Suivi{.pid = laissee}, arret);
  if (arret.annule()) co_return interrompu();
  if (prete) co_return Vide{};
  auto p = co_await passerelle.prendre();
  if (!est_notre_passerelle(*laissee)) {
    // It ended meanwhile: the start goes on as if it had never been there (and is still under way, whatever
    // a refresh made of that end).
    if (p->pid == laissee) interne::noter_pid(*p, std::nullopt);
    p->statut = StatutPasserelle::demarrage;
    p->message.reset();
    co_return Vide{};
  }
  // Still running and never answering: kept in the record, for the stop to end it.
  p->statut = StatutPasserelle::erreur;
  p->message = NE_REPOND_PAS;
  co_return Erreur(NE_REPOND_PAS);
}

awaitable<Vide> demarrer_partagee(Passerelle& passerelle, const fs::path& commande, Jeton arret) {
  const Chemins& chemins = passerelle.chemins;

  auto lire_api = [&chemins] { return config::api_locale(chemins.qel_home); };
  ApiLocale api = co_await bloquant(lire_api);
  bool reecrit = !(api.active && api.cle && hote_boucle(api.hote));
  if (reecrit) {
    QEL_CO_ESSAYER(verrou, co_await outil::verrouiller_config(chemins));
    // Wrapped: a task's result must be default-constructible.
    auto preparer = [&] { return std::optional(preparer_env(chemins)); };
    auto preparee = co_await bloquant(preparer);
    if (!*preparee) co_return std::move(*preparee).erreur();
    api = (*preparee)->api;
    reecrit = (*preparee)->reecrit;
  }

  bool enfant_lance = false;
  std::optional<uint32_t> pid_enfant;
  {
    auto p = co_await passerelle.prendre();
    p->api_lancement = api;
    verifier_fin_passerelle(*p, chemins.dossier_app);
    enfant_lance = p->processus != nullptr;
    if (p->processus) pid_enfant = static_cast<uint32_t>(p->processus->pid());
  }
  // The probe runs without the record's lock: a status snapshot, the watcher or the exit handler must never
  // wait for a network limit.
  if (enfant_lance && !reecrit) {
    auto acceptee = co_await interne::sauf_arret(sonder_capacites(api), arret);
    if (!acceptee) co_return interrompu();
    enfant_lance = *acceptee;
  }
  if (enfant_lance && !reecrit) {
    auto p = co_await passerelle.prendre();
    if (p->processus) {
      p->statut = StatutPasserelle::prete;
      p->message.reset();
      co_return Vide{};
    }
  }
  {
    auto p = co_await passerelle.prendre();
    p->statut = StatutPasserelle::demarrage;
    p->message.reset();
  }
  if (auto issue = co_await attendre_laissee(passerelle, api, reecrit, pid_enfant, arret); !issue)
    co_return std::move(issue).erreur();

  std::optional<bool> saine = false;
  if (!reecrit) saine = co_await interne::sauf_arret(sonder_sante(api), arret);
  if (!saine) co_return interrompu();
  if (*saine) {
    auto acceptee = co_await interne::sauf_arret(sonder_capacites(api), arret);
    if (!acceptee) co_return interrompu();
    if (!*acceptee) {
      co_return co_await echec(passerelle, Erreur("Un autre programme répond sur le port " + std::to_string(api.port) +
                                                  " sans accepter la clé de Qel Doveroz."));
    }
    auto lire_pid = [&] { return lire_pid_passerelle(chemins.dossier_app); };
    auto pid = co_await bloquant(lire_pid);
    auto p = co_await passerelle.prendre();
    interne::noter_pid(*p, pid);
    p->statut = p->processus || pid ? StatutPasserelle::prete : StatutPasserelle::externe;
    p->message.reset();
    co_return Vide{};
  }

  if (outil::service_utilisateur_present(chemins.home)) {
    auto sortie = co_await interne::sauf_arret(outil::lancer_cli(commande, interne::arguments_gateway("restart"),
                                                                 passerelle.chemins, outil::DELAI_GATEWAY_RESTART),
                                               arret);
    if (!sortie) co_return co_await interrompu_service(passerelle);
    if (!*sortie) co_return co_await echec(passerelle, std::move(*sortie).erreur());
    const bool prete =
        (*sortie)->reussi && co_await attendre_prete(delais().prete_service, api, passerelle, Suivi{}, arret);
    if (arret.annule()) co_return co_await interrompu_service(passerelle);
    if (prete) {
      auto p = co_await passerelle.prendre();
      p->par_service = true;
      p->statut = StatutPasserelle::prete;
      p->message.reset();
      co_return Vide{};
    }
  }

  // A child of ours that runs but never accepted the key would otherwise be left running, unknown, holding
  // the port the new one needs.
  std::unique_ptr<processus::Enfant> ancien;
  {
    auto p = co_await passerelle.prendre();
    ancien = std::move(p->processus);
  }
  if (ancien) co_await interne::arreter_enfant(std::move(ancien), chemins.dossier_app);

  co_return co_await lancer_enfant(passerelle, commande, api, arret);
}

// The copies of the application on one data folder share one gateway: one of them starts it at a time, and each
// one that uses it holds its share of it (taken before anything is looked at, so that none adopts a gateway the
// last user out is stopping).
awaitable<Vide> demarrer_sans_verrou(Passerelle& passerelle, Jeton arret) {
  const Chemins& chemins = passerelle.chemins;
  auto localiser = [&chemins] { return std::optional(outil::localiser_cli(chemins)); };
  auto trouvee = co_await bloquant(localiser);
  QEL_CO_ESSAYER(commande, std::move(*trouvee));

  (void)creer_dossiers(chemins.dossier_app);
  {
    // This copy's own start: what another copy runs is no longer followed by itself, but found by this start.
    auto p = co_await passerelle.prendre();
    p->suivre_autre_copie = false;
  }
  using Mode = VerrouFichier::Mode;
  auto seul_a_demarrer =
      co_await interne::attendre_verrou(chemins.dossier_app / interne::VERROU_DEMARRAGE, Mode::exclusif, arret);
  if (arret.annule()) co_return interrompu();
  auto usage = co_await interne::attendre_verrou(chemins.dossier_app / interne::VERROU_USAGE, Mode::partage, arret);
  if (arret.annule()) co_return interrompu();

  auto issue = co_await demarrer_partagee(passerelle, commande, arret);
  auto p = co_await passerelle.prendre();
  if (!p->processus && !p->pid)
    p->usage.reset();
  else if (!p->usage)
    p->usage = std::move(usage);
  co_return issue;
}

}  // namespace

Erreur erreur_lancement(const Erreur& systeme) {
  return Erreur("Impossible de lancer la passerelle : " + systeme.texte);
}

awaitable<Vide> demarrer_passerelle_locale(Passerelle& passerelle) {
  // Noted before the wait for our turn: a stop asked for while this start is queued cancels it too.
  auto arret = Interne::arret_a_venir(passerelle);
  auto operation = co_await Interne::operations(passerelle).prendre();
  if (arret.annule()) co_return interrompu();
  co_return co_await demarrer_sans_verrou(passerelle, arret);
}

awaitable<Vide> redemarrer_passerelle_locale(Passerelle& passerelle) {
  Interne::demander_arret(passerelle);
  auto arret = Interne::arret_a_venir(passerelle);
  auto operation = co_await Interne::operations(passerelle).prendre();
  co_await interne::arreter_sans_verrou(passerelle);
  if (arret.annule()) co_return interrompu();
  co_return co_await demarrer_sans_verrou(passerelle, arret);
}

awaitable<Vide> redemarrer_si_prete(Passerelle& passerelle, const std::function<void()>& avant_redemarrage) {
  auto arret = Interne::arret_a_venir(passerelle);
  auto operation = co_await Interne::operations(passerelle).prendre();
  {
    auto p = co_await passerelle.prendre();
    if (p->statut != StatutPasserelle::prete) co_return Vide{};
  }
  avant_redemarrage();
  co_await interne::arreter_sans_verrou(passerelle);
  if (arret.annule()) co_return interrompu();
  co_return co_await demarrer_sans_verrou(passerelle, arret);
}

}  // namespace qel::passerelle
