#include <glib.h>
#include <signal.h>

#include <thread>

#include <array>
#include <deque>

#include "lib/fichier.h"
#include "outil/localisation.h"
#include "lib/glib.h"
#include "lib/texte.h"
#include "passerelle/interne.h"
#include "passerelle/passerelle.h"
#include "processus/arret.h"
#include "outil/cli.h"

namespace qel::passerelle {

namespace {

// Only the end of the log can hold the last start's section; a log is never trimmed and may be large.
constexpr uint64_t FIN_JOURNAL_LUE = 4 << 20;
constexpr size_t LIGNES_COMPTEES = 80;
constexpr const char* ENTETE = "=== Qel Doveroz";

std::optional<std::string> lire_fin_journal(const fs::path& chemin) {
  auto lecture = lire_fin_fichier(chemin, FIN_JOURNAL_LUE, Liens::refuses);
  if (!lecture.contenu || !utf8_valide(*lecture.contenu)) return std::nullopt;
  return std::move(lecture.contenu);
}

std::string minuscules(const std::string& s) {
  TexteG m(g_utf8_strdown(s.data(), static_cast<gssize>(s.size())));
  return m ? m.get() : "";
}

bool contient(const std::string& texte, std::string_view motif) { return texte.find(motif) != std::string::npos; }

// The waits of one stop: the commands' own, or the exit's shorter ones.
struct AttentesArret {
  milliseconds sigint, sigterm, pas_enfant, pas_pid, final;
};

AttentesArret attentes_commande() {
  const auto& d = delais();
  return {d.arret_sigint, d.arret_sigterm, milliseconds(100), d.pas_pid, d.arret_final};
}

// The last resort waits `final` for our own child, or for a gateway known by its id that we hold (its end shows
// once it is a zombie, reaped or not), and nothing for one we could not hold (it is not ours to reap).
processus::PlanArret plan(const AttentesArret& a, milliseconds pas, milliseconds final) {
  return {{{SIGINT, a.sigint}, {SIGTERM, a.sigterm}}, pas, final};
}

awaitable<void> arreter_enfant_(std::unique_ptr<processus::Enfant> enfant, const fs::path& dossier_app,
                                AttentesArret a) {
  processus::Enfant& e = *enfant;
  auto fini = [&e] { return e.statut().has_value() || e.essayer_attendre().has_value(); };
  (void)co_await processus::arreter_groupe(e, plan(a, a.pas_enfant, a.final), fini);
  interne::retirer_fichier_pid(dossier_app);
  enfant.reset();
}

awaitable<void> arreter_pid(uint32_t pid, const fs::path& dossier_app, AttentesArret a) {
  const pid_t p = static_cast<pid_t>(pid);
  // Held from the moment it is known to be our gateway: its end is then its true end, once its threads are gone
  // and its port closed, where its command line alone empties out earlier, while it still exits.
  std::optional<processus::ProcessusTenu> tenu;
  if (est_notre_passerelle(pid)) tenu = processus::ProcessusTenu::tenir(p);
  // The id is looked at again before each series: it must still be our gateway's.
  auto signaler = [pid, p, &tenu](int sig) {
    if (tenu ? tenu->termine() : !est_notre_passerelle(pid)) return false;
    ::kill(-p, sig);
    if (tenu)
      tenu->signaler(sig);
    else
      ::kill(p, sig);
    return true;
  };
  // Not our child: a zombie nobody reaped yet still takes the null signal, but its command line is gone.
  auto fini = [pid, &tenu] {
    if (tenu) return tenu->termine();
    return !interne::processus_vivant(pid) || !est_notre_passerelle(pid);
  };
  auto tuer = [pid, p, &tenu] {
    if (tenu ? !tenu->termine() : est_notre_passerelle(pid)) {
      ::kill(-p, SIGKILL);
      if (tenu) tenu->signaler(SIGKILL);
    }
  };
  (void)co_await processus::executer_plan(plan(a, a.pas_pid, tenu ? a.final : milliseconds(0)), signaler, fini, tuer);
  interne::retirer_fichier_pid(dossier_app);
}

// What a stop does with the gateway it knows of, once the record has given it up; true when it stopped it.
awaitable<bool> arreter_connue(std::unique_ptr<processus::Enfant> enfant, std::optional<uint32_t> pid,
                               const fs::path& dossier_app, AttentesArret a) {
  if (enfant) {
    co_await arreter_enfant_(std::move(enfant), dossier_app, a);
  } else if (pid && est_notre_passerelle(*pid)) {
    co_await arreter_pid(*pid, dossier_app, a);
  } else if (pid && interne::processus_disparu(*pid)) {
    interne::retirer_fichier_pid(dossier_app);  // it ended meanwhile
  } else {
    co_return false;
  }
  co_return true;
}

}  // namespace

std::optional<std::string> extrait_sortie(const std::optional<std::string>& texte) {
  if (!texte) return std::nullopt;
  return premiers_caracteres(rogner_unicode(texte_avec_remplacement(*texte)), 240);
}

std::string diagnostic_fin(const processus::StatutSortie& statut, const std::optional<std::string>& journal) {
  std::string section = journal.value_or("");
  if (auto pos = section.rfind(ENTETE); pos != std::string::npos) section.erase(0, pos);

  std::deque<std::string_view> comptees;
  std::string_view reste = section;
  while (!reste.empty() && comptees.size() < LIGNES_COMPTEES) {
    auto saut = reste.rfind('\n');
    std::string_view ligne = saut == std::string_view::npos ? reste : reste.substr(saut + 1);
    reste = saut == std::string_view::npos ? std::string_view{} : reste.substr(0, saut);
    if (!rogner_unicode(ligne).empty()) comptees.push_front(ligne);
  }
  std::string joint;
  for (size_t i = 0; i < comptees.size(); ++i) {
    if (i) joint += '\n';
    joint += comptees[i];
  }
  const std::string texte = minuscules(joint);
  const std::string extrait = comptees.empty() ? std::string() : *extrait_sortie(std::string(comptees.back()));

  if (contient(texte, "already serves") || contient(texte, "already running") || contient(texte, "--replace") ||
      contient(texte, "supervised"))
    return "Une autre passerelle Qel tourne déjà pour ce dossier, sans l’API locale. Redémarrez-la (qel gateway "
           "restart, ou arrêtez-la avec qel gateway stop), puis réessayez.";
  if (contient(texte, "address already in use") || (contient(texte, "port") && contient(texte, "in use")))
    return "Le port de l’API locale est déjà pris par un autre programme.";
  if (contient(texte, "api_server_key")) return "La clé de l’API locale a été refusée par Qel.";
  if (statut.code && *statut.code == 78)
    return "Qel refuse de démarrer à cause de sa configuration (voir les journaux techniques).";
  // A gateway we did not start ends with no status we can read: said as one ended by a signal, with no code.
  if (statut.signal || !statut.code) return "La passerelle s’est arrêtée. " + extrait;
  return "La passerelle s’est arrêtée (code " + std::to_string(statut.code.value_or(0)) + "). " + extrait;
}

namespace {

// Whether another copy is starting the gateway now: it holds the start's lock.
bool demarrage_ailleurs(const fs::path& dossier_app) {
  auto essai = VerrouFichier::essayer(dossier_app / interne::VERROU_DEMARRAGE, VerrouFichier::Mode::partage);
  return essai && !*essai;
}

// A gateway another copy stopped or restarted under us: while that copy starts one, the status says so; once one
// of ours runs and no start is under way, it is used as this copy's own, a share of it held, so that its status
// here is true and the last copy out is the one that stops it.
void suivre_autre_copie(PasserelleGeree& p, const fs::path& dossier_app) {
  p.message.reset();
  if (demarrage_ailleurs(dossier_app)) {
    p.statut = StatutPasserelle::demarrage;
    return;
  }
  const auto pid = lire_pid_passerelle(dossier_app);
  if (!pid) {
    p.statut = StatutPasserelle::arretee;
    return;
  }
  // Refused while the last user out asks whether it is alone: that one is about to stop it.
  auto usage = VerrouFichier::essayer(dossier_app / interne::VERROU_USAGE, VerrouFichier::Mode::partage);
  if (!usage || !*usage) {
    p.statut = StatutPasserelle::demarrage;
    return;
  }
  interne::noter_pid(p, pid);
  if (!p.tenu) {
    interne::noter_pid(p, std::nullopt);
    p.statut = StatutPasserelle::arretee;
    return;
  }
  p.usage = std::move(**usage);
  p.statut = StatutPasserelle::prete;
  p.suivre_autre_copie = false;
}

}  // namespace

void verifier_fin_passerelle(PasserelleGeree& p, const fs::path& dossier_app) {
  uint32_t pid = 0;
  processus::StatutSortie statut;
  if (!p.processus && !p.pid) {
    if (p.suivre_autre_copie) suivre_autre_copie(p, dossier_app);
    return;
  }
  if (p.processus) {
    auto fin = p.processus->essayer_attendre();
    if (!fin) return;
    pid = static_cast<uint32_t>(p.processus->pid());
    statut = *fin;
    p.processus.reset();
  } else if (p.pid) {
    // Adopted (left behind by a killed copy, or another copy's): watched as closely as our own child.
    if (p.tenu && !p.tenu->termine()) return;
    pid = *p.pid;
    interne::noter_pid(p, std::nullopt);
  } else {
    return;
  }
  p.usage.reset();
  if (interne::arretee_ailleurs(dossier_app, pid)) {
    // Another copy sharing it stopped or restarted it: not failed, and no problem to report; what that copy runs
    // next is ours to use too.
    p.suivre_autre_copie = true;
    suivre_autre_copie(p, dossier_app);
    return;
  }
  p.message = diagnostic_fin(statut, lire_fin_journal(dossier_app / FICHIER_JOURNAL));
  p.statut = StatutPasserelle::erreur;
}

namespace interne {

awaitable<void> arreter_enfant(std::unique_ptr<processus::Enfant> enfant, const fs::path& dossier_app) {
  co_await arreter_enfant_(std::move(enfant), dossier_app, attentes_commande());
}

awaitable<void> arreter_laissee(uint32_t pid, const fs::path& dossier_app) {
  if (est_notre_passerelle(pid)) co_await arreter_pid(pid, dossier_app, attentes_commande());
}

// The stop itself; the caller holds the operations lock.
awaitable<void> arreter_sans_verrou(Passerelle& passerelle) {
  std::unique_ptr<processus::Enfant> enfant;
  std::optional<uint32_t> pid;
  bool par_service = false;
  {
    auto p = co_await passerelle.prendre();
    enfant = std::move(p->processus);
    pid = p->pid;
    interne::noter_pid(*p, std::nullopt);
    par_service = p->par_service;
    p->suivre_autre_copie = false;
  }

  const fs::path& dossier_app = passerelle.chemins.dossier_app;
  // Held across the signals until passerelle.pid is gone: the other copies using this gateway see its end as
  // this stop, not as a fault.
  (void)creer_dossiers(dossier_app);
  auto annonce =
      co_await attendre_verrou(dossier_app / VERROU_ARRET, VerrouFichier::Mode::exclusif, jeton_racine().enfant());
  bool arretee = co_await arreter_connue(std::move(enfant), pid, dossier_app, attentes_commande());
  if (!arretee) {
    // A gateway of ours that an earlier run left behind, never adopted: the status must not say stopped while it
    // still holds the port and answers.
    auto lire = [&] { return lire_pid_passerelle(dossier_app); };
    if (auto laissee = co_await bloquant(lire)) {
      co_await arreter_pid(*laissee, dossier_app, attentes_commande());
      arretee = true;
    }
  }
  if (!arretee && par_service) {
    if (auto commande = outil::commande_installee(passerelle.chemins)) {
      auto issue = co_await outil::lancer_cli(*commande, interne::arguments_gateway("stop"), passerelle.chemins,
                                              outil::DELAI_GATEWAY_STOP);
      (void)issue;
    }
  }

  annonce.reset();
  auto p = co_await passerelle.prendre();
  p->statut = StatutPasserelle::arretee;
  p->message.reset();
  p->par_service = false;
  if (!p->processus && !p->pid) p->usage.reset();
}

}  // namespace interne

awaitable<void> arreter_passerelle_locale(Passerelle& passerelle) {
  Interne::demander_arret(passerelle);
  auto operation = co_await Interne::operations(passerelle).prendre();
  co_await interne::arreter_sans_verrou(passerelle);
}

PlanSortie plan_sortie() {
  const auto& d = delais();
  return {d.sortie_sigint, d.sortie_sigterm, d.pas_sortie, milliseconds(1'000), milliseconds(5'000)};
}

void arreter_a_la_sortie(Passerelle& passerelle, const PlanSortie& plan, bool garder_actif) {
  // A start under way gives up at once (its tool run ended, nothing more launched) and records what it started
  // before it lets the operations go: only then is the record complete.
  Interne::demander_arret(passerelle);
  std::optional<VerrouAsync::Garde> operations;
  const auto debut_operations = std::chrono::steady_clock::now();
  while (!(operations = Interne::operations(passerelle).essayer()) &&
         std::chrono::steady_clock::now() - debut_operations < plan.essai_operations)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));

  std::unique_ptr<processus::Enfant> enfant;
  std::optional<uint32_t> pid;
  std::optional<VerrouFichier> usage;
  {
    // Nothing holds this lock across a wait: a few tries are enough, and the exit never blocks on it.
    std::optional<Verrouille<PasserelleGeree>::Acces> p;
    const auto debut = std::chrono::steady_clock::now();
    while (!(p = passerelle.essayer()) && std::chrono::steady_clock::now() - debut < plan.essai_verrou)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!p) return;
    enfant = std::move((*p)->processus);
    pid = (*p)->pid;
    interne::noter_pid(**p, std::nullopt);
    usage = std::move((*p)->usage);
  }
  if (garder_actif) return;  // the handle goes without stopping its process; passerelle.pid stays
  // Another copy still uses it: kept running for it, like a gateway kept on purpose, and stopped by the last one
  // out. Our hold goes in the asking, so that two copies leaving at once never both leave it running.
  if ((enfant || pid) && usage && !usage->seul()) return;
  const AttentesArret a{plan.sigint, plan.sigterm, plan.pas, plan.pas, delais().arret_final};
  (void)attendre_sur(arreter_connue(std::move(enfant), pid, passerelle.chemins.dossier_app, a));
}

}  // namespace qel::passerelle
