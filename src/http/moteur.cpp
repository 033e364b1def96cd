#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include "http/adresse.h"
#include "http/http.h"
#include "http/transfert.h"
#include "lib/plantage.h"
#include "lib/systeme.h"
#include "lib/texte.h"
#include "lib/url.h"

namespace qel::http {

namespace detail {

// Wakes the engine's thread out of its wait; outlives the multi handle, which it then leaves alone.
struct Reveil {
  std::mutex m;
  CURLM* multi = nullptr;
  void reveiller() {
    std::lock_guard l(m);
    if (multi) curl_multi_wakeup(multi);
  }
};

}  // namespace detail

using detail::Transfert;

struct Moteur::Etat {
  CURLM* multi = nullptr;
  std::shared_ptr<detail::Reveil> reveil = std::make_shared<detail::Reveil>();
  std::mutex m;
  std::condition_variable fini;
  bool ferme = false;    // no transfer any more: the thread ends them and leaves
  bool termine = false;  // the thread has left libcurl
  std::vector<std::unique_ptr<Transfert>> arrivees;
};

namespace {

constexpr const char* HOTES_LOCAUX = "localhost,127.0.0.1,::1";

// libcurl's own list (it reads no_proxy, then NO_PROXY) with this computer's names added: CURLOPT_NOPROXY
// replaces the variable, it does not extend it.
std::string sans_mandataire_environnement() {
  const char* v = std::getenv("no_proxy");
  if (!v || !*v) v = std::getenv("NO_PROXY");
  std::string liste(rogner(v ? v : ""));
  if (liste == "*") return liste;
  return liste.empty() ? HOTES_LOCAUX : liste + "," + HOTES_LOCAUX;
}

// The handle and the request's sink go before the caller hears of the end.
void terminer(std::unique_ptr<Transfert> t, Issue issue) {
  auto fin = std::move(t->fin);
  t.reset();
  fin(std::move(issue));
}

void terminer_hors_curl(std::unique_ptr<Transfert> t, Panne panne) {
  const char* detail = panne == Panne::fermeture ? "le programme se ferme" : "requête annulée";
  auto echec = detail::echec_hors_curl(*t, panne, detail);
  terminer(std::move(t), std::move(echec));
}

bool annulee(const Transfert& t) { return t.requete.annulation && t.requete.annulation->annule(); }

void boucle(Moteur::Etat& e) {
  std::unordered_map<CURL*, std::unique_ptr<Transfert>> actifs;
  auto retirer = [&](CURL* c) {
    auto it = actifs.find(c);
    auto t = std::move(it->second);
    actifs.erase(it);
    curl_multi_remove_handle(e.multi, c);
    return t;
  };
  bool ferme = false;
  while (!ferme) {
    std::vector<std::unique_ptr<Transfert>> nouveaux;
    {
      std::lock_guard l(e.m);
      nouveaux.swap(e.arrivees);
      ferme = e.ferme;
    }
    for (auto& t : nouveaux) {
      if (ferme || annulee(*t)) {
        terminer_hors_curl(std::move(t), ferme ? Panne::fermeture : Panne::annulee);
      } else if (auto echec = detail::preparer(*t)) {
        terminer(std::move(t), std::move(*echec));
      } else {
        CURL* c = t->curl;
        curl_multi_add_handle(e.multi, c);
        actifs.emplace(c, std::move(t));
      }
    }
    // A stop is looked at on every wake-up: a cancelled token and `fermer` wake this thread.
    std::vector<CURL*> arretes;
    for (auto& [c, t] : actifs)
      if (ferme || annulee(*t)) arretes.push_back(c);
    for (CURL* c : arretes) terminer_hors_curl(retirer(c), ferme ? Panne::fermeture : Panne::annulee);
    if (ferme) break;

    int en_cours = 0;
    curl_multi_perform(e.multi, &en_cours);
    int restants = 0;
    while (CURLMsg* message = curl_multi_info_read(e.multi, &restants)) {
      if (message->msg != CURLMSG_DONE) continue;
      // The message does not survive its handle's removal.
      CURL* c = message->easy_handle;
      CURLcode code = message->data.result;
      auto t = retirer(c);
      Issue issue = detail::conclure(*t, code);
      terminer(std::move(t), std::move(issue));
    }
    // libcurl shortens the wait to its own next deadline (a time limit, a retry).
    curl_multi_poll(e.multi, nullptr, 0, actifs.empty() ? 60'000 : 1'000, nullptr);
  }
  {
    std::lock_guard l(e.m);
    e.termine = true;
  }
  e.fini.notify_all();
}

Issue telle_quelle(Issue issue) { return issue; }

Resultat<Reponse> en_resultat(Issue issue) {
  if (auto* echec = std::get_if<Echec>(&issue)) return echec->erreur();
  return std::get<Reponse>(std::move(issue));
}

// Hands the request to the engine and resumes the awaiting coroutine on its own executor. Not a coroutine: no
// coroutine frame ever holds the request or the handler.
template <class Sortie, Sortie (*convertir)(Issue)>
struct Lancement {
  template <class Rappel>
  void operator()(Rappel rappel, Requete requete, Moteur* moteur) const {
    auto executeur = asio::get_associated_executor(rappel, runtime().get_executor());
    auto emplacement = asio::get_associated_cancellation_slot(rappel);
    if (emplacement.is_connected()) {
      if (!requete.annulation) requete.annulation.emplace();
      emplacement.assign([a = *requete.annulation](asio::cancellation_type) { a.annuler(); });
    }
    auto r = std::make_shared<Rappel>(std::move(rappel));
    moteur->soumettre(std::move(requete), [r, executeur](Issue issue) {
      asio::post(executeur, [r, issue = std::move(issue)]() mutable { std::move (*r)(convertir(std::move(issue))); });
    });
  }
};

}  // namespace

Moteur::Moteur() : etat_(std::make_shared<Etat>()) {
  // curl_global_init is not safe to run twice at once: one flag for every engine of the process.
  static std::once_flag une_fois;
  std::call_once(une_fois, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  etat_->multi = curl_multi_init();
  if (!etat_->multi) panique("client HTTP : libcurl n’a pas pu créer son moteur");
  etat_->reveil->multi = etat_->multi;
  fil_ = std::thread([e = etat_] { sans_exception([&] { boucle(*e); }); });
}

Moteur::~Moteur() {
  const bool depuis_le_fil = std::this_thread::get_id() == fil_.get_id();
  fermer(std::chrono::hours(1));
  if (depuis_le_fil) {
    // The thread still runs this very call: it cannot be waited for, nor its multi handle freed.
    fil_.detach();
    return;
  }
  fil_.join();
  {
    std::lock_guard l(etat_->reveil->m);
    etat_->reveil->multi = nullptr;
  }
  curl_multi_cleanup(etat_->multi);
}

void Moteur::soumettre(Requete requete, std::function<void(Issue)> fin) {
  auto t = std::make_unique<Transfert>(std::move(requete), std::move(fin));
  if (t->requete.autorite_test) {
    const char* ca = std::getenv("QEL_DESKTOP_TEST_CA");
    if (ca && *ca && url_boucle_locale(t->requete.url, "https")) t->autorite_test = ca;
  }
  if (t->requete.mandataire == Mandataire::environnement) t->sans_mandataire = sans_mandataire_environnement();
  if (t->requete.annulation) {
    // Registered before the engine owns the transfer: a stop that comes at any point from here wakes its thread.
    t->rappel_annulation =
        t->requete.annulation->sur_annulation([reveil = std::weak_ptr<detail::Reveil>(etat_->reveil)] {
          if (auto r = reveil.lock()) r->reveiller();
        });
  }
  {
    std::unique_lock l(etat_->m);
    if (etat_->ferme) {
      l.unlock();
      terminer_hors_curl(std::move(t), Panne::fermeture);
      return;
    }
    etat_->arrivees.push_back(std::move(t));
  }
  etat_->reveil->reveiller();
}

void Moteur::fermer(std::chrono::milliseconds attente) {
  {
    std::lock_guard l(etat_->m);
    etat_->ferme = true;
  }
  etat_->reveil->reveiller();
  if (std::this_thread::get_id() == fil_.get_id()) return;
  std::unique_lock l(etat_->m);
  etat_->fini.wait_for(l, attente, [&] { return etat_->termine; });
}

Moteur& moteur_commun() {
  static Moteur* moteur = [] {
    auto* m = new Moteur();
    // At exit, transfers end and the thread leaves libcurl before libcurl's own libraries are torn down.
    std::atexit([] { moteur_commun().fermer(); });
    return m;
  }();
  return *moteur;
}

awaitable<Issue> transferer(Requete requete, Moteur& moteur) {
  return asio::async_initiate<const asio::use_awaitable_t<>&, void(Issue)>(
      Lancement<Issue, telle_quelle>{}, asio::use_awaitable, std::move(requete), &moteur);
}

awaitable<Resultat<Reponse>> envoyer(Requete requete, Moteur& moteur) {
  return asio::async_initiate<const asio::use_awaitable_t<>&, void(Resultat<Reponse>)>(
      Lancement<Resultat<Reponse>, en_resultat>{}, asio::use_awaitable, std::move(requete), &moteur);
}

}  // namespace qel::http
