#include <nlohmann/json.hpp>

#include "api/client.h"
#include "lib/json.h"
#include "http/http.h"
#include "passerelle/interne.h"
#include "passerelle/passerelle.h"

namespace qel::passerelle {

namespace {

// The probes' client, new for each probe: plain http to this computer, a connect limit, no proxy.
http::Requete client_http_passerelle() {
  http::Requete r;
  r.connexion = delais().connexion;
  r.protocoles = "http";
  r.mandataire = http::Mandataire::aucun;
  return r;
}

// One probe: the client, the address and a total limit, nothing but the address and the key.
http::Requete requete_sonde(std::string url, milliseconds limite) {
  http::Requete r = client_http_passerelle();
  r.url = std::move(url);
  r.totale = limite;
  return r;
}

bool reussie(const http::Issue& issue) {
  auto* r = std::get_if<http::Reponse>(&issue);
  return r && r->statut >= 200 && r->statut < 300;
}

}  // namespace

awaitable<bool> sonder_sante(const ApiLocale& api) {
  auto requete = requete_sonde(api::url_base_api(api) + "/health", delais().sante);
  // A health answer is tiny; anything large is not one.
  requete.corps_max = 65536;
  auto issue = co_await http::transferer(std::move(requete));
  if (!reussie(issue)) co_return false;
  auto j = valeur_json(std::get<http::Reponse>(issue).corps);
  if (j.is_discarded() || !j.is_object()) co_return false;
  auto it = j.find("status");
  co_return it != j.end() && it->is_string() && it->get<std::string>() == "ok";
}

awaitable<bool> sonder_capacites(const ApiLocale& api) {
  if (!api.cle) co_return false;
  auto requete = requete_sonde(api::url_base_api(api) + "/v1/capabilities", delais().capacites);
  requete.entetes.emplace_back("Authorization", "Bearer " + *api.cle);
  // The key probe does not keep the body.
  requete.flux = [](std::string_view) {};
  requete.corps_max = 1u << 20;
  auto issue = co_await http::transferer(std::move(requete));
  co_return reussie(issue);
}

awaitable<bool> attendre_prete(milliseconds limite, const ApiLocale& api, Passerelle& passerelle, Suivi suivi,
                               Jeton arret) {
  const auto debut = std::chrono::steady_clock::now();
  while (true) {
    if (std::chrono::steady_clock::now() - debut >= limite) co_return false;
    auto saine = co_await interne::sauf_arret(sonder_sante(api), arret);
    if (!saine) co_return false;
    if (*saine) {
      auto acceptee = co_await interne::sauf_arret(sonder_capacites(api), arret);
      if (!acceptee) co_return false;
      if (*acceptee) co_return true;
    }
    if (suivi.enfant) {
      auto p = co_await passerelle.prendre();
      verifier_fin_passerelle(*p, passerelle.chemins.dossier_app);
      if (!p->processus) co_return false;
    }
    // Not our child: nobody here reaps it, and a zombie still takes the null signal; its command line is gone.
    if (suivi.pid && !est_notre_passerelle(*suivi.pid)) co_return false;
    if (co_await arret.attendre_pendant(delais().pause_prete)) co_return false;
  }
}

}  // namespace qel::passerelle
