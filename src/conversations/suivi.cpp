#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "conversations/flux.h"
#include "conversations/taches.h"
#include "lib/contrat_page.h"
#include "lib/fichier.h"
#include "lib/jeton.h"
#include "lib/texte.h"

namespace qel::conversations {

namespace {

awaitable<void> ecrire_au_journal_technique(fs::path dossier_app, std::string ligne) {
  auto ecrire = [&] {
    // One write of a whole line to a file opened for appending: it never mixes with the gateway's own lines.
    auto fichier = ouvrir_fichier_propre(dossier_app / "passerelle.log", O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC);
    if (!fichier) return false;
    ligne += '\n';
    return ::write(fichier->get(), ligne.data(), ligne.size()) == static_cast<ssize_t>(ligne.size());
  };
  co_await bloquant(ecrire);
}

}  // namespace

void noter_au_journal_technique(const fs::path& dossier_app, std::string ligne) {
  lancer(ecrire_au_journal_technique(dossier_app, std::move(ligne)));
}

bool emettre_evenement(const Provenance& provenance, nlohmann::json evenement) {
  if (!provenance.actuelle()) return false;
  if (evenement.is_object()) evenement[cle_tache::generation] = provenance.numero;
  emettre_page_evenement(evenement);
  return true;
}

std::optional<nlohmann::json> evenement_final(const nlohmann::json& statut, const std::string& run) {
  if (!statut.is_object()) return std::nullopt;
  auto s = statut.find("status");
  if (s == statut.end() || !s->is_string()) return std::nullopt;
  // A final status names its terminal event: "completed" for "run.completed".
  const std::string evenement = "run." + s->get<std::string>();
  if (!evenement_terminal(evenement)) return std::nullopt;
  TacheRun fin;
  fin.event = evenement;
  fin.run_id = run;
  auto copier = [&statut](std::string_view cle, std::optional<nlohmann::json>& valeur) {
    if (auto v = statut.find(cle); v != statut.end()) valeur = *v;
  };
  copier(cle_tache::output, fin.output);
  copier(cle_tache::error, fin.error);
  copier(cle_tache::usage, fin.usage);
  return en_json(fin);
}

namespace {
void emettre_suivi_perdu(const Provenance& provenance, const std::string& run) {
  TacheRun perdu;
  perdu.event = TACHE_RUN_FAILED;
  perdu.run_id = run;
  perdu.error = "Le suivi de la tâche a été perdu (Qel ne répond plus).";
  emettre_evenement(provenance, en_json(perdu));
}
}  // namespace

awaitable<void> attendre_fin_tache(const Provenance& provenance, const api::CibleApi& cible, std::string run) {
  const auto debut = std::chrono::steady_clock::now();
  int echecs = 0;
  while (std::chrono::steady_clock::now() - debut < delais_suivi().duree && !provenance.fin.annule()) {
    if (auto statut = co_await statut_tache(cible, run, provenance.fin)) {
      echecs = 0;
      if (auto fin = evenement_final(*statut, run)) {
        emettre_evenement(provenance, std::move(*fin));
        co_return;
      }
    } else if (++echecs > 30) {
      break;
    }
    if (!provenance.actuelle()) co_return;
    if (co_await provenance.fin.attendre_pendant(delais_suivi().sondage)) break;
  }
  // The process's end says nothing to a page that goes with it; another generation's page never hears of it.
  if (!jeton_racine().annule()) emettre_suivi_perdu(provenance, run);
}

namespace {

enum class Issue {
  terminee,         // a terminal event went to the page
  fermee,           // the gateway said "stream closed"
  repli,            // no event stream for this run, or one that cannot be read as events: poll its status
  rompue,           // anything else: resume after a pause
  fermeture,        // the process is ending
  hors_generation,  // the gateway in use is no longer the one the run was started in
  perdue,           // the run's gateway is known gone (it ended, or was stopped)
};

// What one attempt shares between the engine's thread (the stream's chunks) and the follower.
struct Tentative {
  Tentative(const Provenance& p, std::string run, std::optional<uint64_t> id, DejaTransmis& deja)
      : provenance(p), lecteur(std::move(run), id, LecteurFlux::BLOC_MAX, &deja) {}
  const Provenance& provenance;
  LecteurFlux lecteur;  // only on the engine's thread while the transfer runs
  LecteurFlux::Fin fin = LecteurFlux::Fin::aucune;
  // When the last chunk came (steady clock, in its own ticks): a lock-free stamp per chunk.
  std::atomic<std::chrono::steady_clock::rep> dernier_morceau{
      std::chrono::steady_clock::now().time_since_epoch().count()};
  std::atomic<bool> finie{false};
  bool hors_generation = false;  // only on the engine's thread while the transfer runs
  // A child of the run's end, itself one of the root's: the exit, another generation or the gateway's end ends the
  // stream at once, whoever awaits it.
  Jeton annulation = provenance.fin.enfant();
};

// Stops the attempt when no chunk comes for `silence`. Holds no thread while it waits; wakes at least once a
// second, so it outlives its attempt by a second at most.
awaitable<void> veiller(std::shared_ptr<Tentative> t, std::chrono::milliseconds silence) {
  using horloge = std::chrono::steady_clock;
  while (!t->finie.load()) {
    const horloge::time_point dernier{horloge::duration(t->dernier_morceau.load())};
    const auto reste = dernier + silence - horloge::now();
    if (reste <= horloge::duration::zero()) {
      t->annulation.annuler();
      co_return;
    }
    co_await dormir(std::min<horloge::duration>(reste, std::chrono::seconds(1)));
  }
}

// The stream is read on the engine's thread as it arrives: the parser is quick, emission only queues the event
// for the page, and a slow reader slows the gateway down rather than piling chunks up here. Built outside any
// coroutine: g++ 12 frees twice a closure owning a shared_ptr that lives in a coroutine frame.
std::function<void(std::string_view)> lecteur_du_flux(std::shared_ptr<Tentative> t) {
  return [t = std::move(t)](std::string_view morceau) {
    if (t->fin != LecteurFlux::Fin::aucune) return;
    t->dernier_morceau.store(std::chrono::steady_clock::now().time_since_epoch().count());
    bool ecarte = false;
    t->fin = t->lecteur.ajouter(morceau, [&](nlohmann::json e) {
      if (!ecarte && !emettre_evenement(t->provenance, std::move(e))) ecarte = true;
    });
    // Events of a generation no longer in use go nowhere: the attempt ends, and its follower with it.
    if (ecarte) t->hors_generation = true;
    if (t->fin != LecteurFlux::Fin::aucune || ecarte) t->annulation.annuler();
  };
}

// A reply that says it is something else than an event stream (a JSON document, a page) is read as none.
std::function<void(const std::vector<http::EnTete>&)> verifier_type(std::shared_ptr<Tentative> t) {
  return [t = std::move(t)](const std::vector<http::EnTete>& entetes) {
    for (const auto& [nom, valeur] : entetes) {
      if (nom != "content-type") continue;
      std::string type = valeur.substr(0, valeur.find(';'));
      type = std::string(rogner_unicode(type));
      std::transform(type.begin(), type.end(), type.begin(),
                     [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
      if (!type.empty() && type != "text/event-stream") {
        t->fin = LecteurFlux::Fin::illisible;
        t->annulation.annuler();
      }
    }
  };
}

struct Resultat_tentative {
  Issue issue;
  uint64_t transmis;  // new events forwarded (replays left out)
};

awaitable<Resultat_tentative> tentative(const Provenance& provenance, const api::CibleApi& cible,
                                        const std::string& run, std::optional<uint64_t>& dernier_id,
                                        DejaTransmis& deja) {
  auto t = std::make_shared<Tentative>(provenance, run, dernier_id, deja);
  auto requete = api::requete_point(cible, api::point::evenements_tache, run);
  requete.entete("Accept", "text/event-stream");
  if (dernier_id) requete.entete("Last-Event-ID", std::to_string(*dernier_id));
  http::Requete& r = requete.requete();
  r.annulation = t->annulation;
  r.flux = lecteur_du_flux(t);
  r.sur_entetes = verifier_type(t);
  lancer(veiller(t, delais_suivi().silence));
  http::Issue issue = co_await http::transferer(std::move(r));
  t->finie.store(true);
  dernier_id = t->lecteur.dernier_id();
  Resultat_tentative res{Issue::rompue, t->lecteur.transmis()};
  if (t->hors_generation || !provenance.actuelle())
    res.issue = Issue::hors_generation;
  else if (t->fin == LecteurFlux::Fin::terminale)
    res.issue = Issue::terminee;
  else if (t->fin == LecteurFlux::Fin::fermee)
    res.issue = Issue::fermee;
  else if (t->fin == LecteurFlux::Fin::illisible)
    res.issue = Issue::repli;
  else if (auto* e = std::get_if<http::Echec>(&issue);
           (e && e->panne == http::Panne::fermeture) || jeton_racine().annule())
    res.issue = Issue::fermeture;
  else if (provenance.fin.annule())
    res.issue = Issue::perdue;
  else if (auto* rep = std::get_if<http::Reponse>(&issue); rep && rep->statut == 404)
    res.issue = Issue::repli;
  co_return res;
}

// The pause before resuming a stream whose last attempt brought nothing new: the status is read at once, then at
// every poll period, so that a run that ended while its stream could not tell it is told within a period. True
// once the run's final event is emitted.
awaitable<bool> pause_en_lisant_le_statut(const Provenance& provenance, const api::CibleApi& cible,
                                          const std::string& run, std::chrono::milliseconds pause) {
  const auto fin_pause = std::chrono::steady_clock::now() + pause;
  while (true) {
    if (auto statut = co_await statut_tache(cible, run, provenance.fin))
      if (auto fin = evenement_final(*statut, run)) {
        emettre_evenement(provenance, std::move(*fin));
        co_return true;
      }
    const auto reste = fin_pause - std::chrono::steady_clock::now();
    if (reste <= std::chrono::steady_clock::duration::zero() || !provenance.actuelle()) co_return false;
    // Cut short by the run's end: the next attempt sees why.
    if (co_await provenance.fin.attendre_pendant(
            std::min<std::chrono::steady_clock::duration>(reste, delais_suivi().sondage)))
      co_return false;
  }
}

}  // namespace

awaitable<void> suivre_tache(Provenance provenance, api::CibleApi cible, std::string run) {
  const auto debut = std::chrono::steady_clock::now();
  std::optional<uint64_t> dernier_id;
  DejaTransmis deja;
  uint32_t ruptures = 0;
  while (true) {
    auto [issue, transmis] = co_await tentative(provenance, cible, run, dernier_id, deja);
    switch (issue) {
      case Issue::terminee:
      case Issue::fermeture: co_return;
      case Issue::hors_generation:
        noter_au_journal_technique(provenance.dossier_app, "qel-desktop : suivi de la tâche " + abreger(run) +
                                                               " arrêté, ses événements écartés (génération " +
                                                               std::to_string(provenance.numero) +
                                                               ", remplacée depuis).");
        co_return;
      case Issue::perdue: emettre_suivi_perdu(provenance, run); co_return;
      case Issue::fermee:
        // The stream ended without the run's final event: the status tells whether it is over, else the page
        // would show the run as running for good.
        if (auto statut = co_await statut_tache(cible, run, provenance.fin)) {
          if (auto fin = evenement_final(*statut, run)) emettre_evenement(provenance, std::move(*fin));
        } else if (provenance.fin.annule() && !jeton_racine().annule()) {
          emettre_suivi_perdu(provenance, run);
        }
        co_return;
      case Issue::repli: co_await attendre_fin_tache(provenance, cible, run); co_return;
      case Issue::rompue: break;
    }
    // Breaks in a row: an attempt that delivered new events starts the count again, so quiet spells spread over
    // a long run never push it to polling only, where new approval requests would go unseen. A replay of what was
    // already forwarded is no progress: a gateway that gives the same piece on every connection is resumed ever
    // more slowly, and its run's end is read from the status meanwhile.
    // That reset alone would let a gateway that gives one event per connection be followed for ever: the follow
    // as a whole gets the status polling's limit, and past it the page is told the follow is lost.
    if (transmis > 0) ruptures = 0;
    if (std::chrono::steady_clock::now() - debut >= delais_suivi().duree) {
      emettre_suivi_perdu(provenance, run);
      co_return;
    }
    if (++ruptures > 20) {
      co_await attendre_fin_tache(provenance, cible, run);
      co_return;
    }
    const auto pause = std::min<uint32_t>(ruptures, 6) * delais_suivi().pause;
    if (transmis > 0)
      (void)co_await provenance.fin.attendre_pendant(pause);
    else if (co_await pause_en_lisant_le_statut(provenance, cible, run, pause))
      co_return;
  }
}

void lancer_suivi(Provenance provenance, api::CibleApi cible, std::string run) {
  lancer(suivre_tache(std::move(provenance), std::move(cible), std::move(run)));
}

}  // namespace qel::conversations
