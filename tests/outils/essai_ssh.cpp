// Test driver of the SSH engine: one JSON request per line on stdin, one JSON answer per line on stdout.
//   {"op":"ouvrir", "cible":{"utilisateur","hote","port"}, "empreintes":[…], "secrets":{"mot_de_passe","phrases"}}
//   {"op":"tunnel", same fields, "port_api":N}   opens a session, then the tunnel over it
//     either may carry "keepalive_ms": the first session's keepalive interval
//   {"op":"erreur_tunnel"}   {"op":"fermer"}   {"op":"deconnecter"}
//   {"op":"session_fermee"}   whether the tunnel's session has ended (a drop seen), none having been opened again
//   {"op":"executer", "commande":"…", "delai_ms":N}   runs a command on the session of the last "ouvrir"
//   {"op":"appairer"}   runs the pairing command there, as the app does: its error text, or ok
#include <cstdlib>
#include <iostream>
#include <nlohmann/json.hpp>

#include "distant/appairage.h"
#include "lib/fin_runtime.h"
#include "ssh/ssh.h"
#include "ssh/tunnel.h"

using namespace qel;
using namespace qel::ssh;
using nlohmann::json;

namespace {

std::optional<SessionSsh> session;
std::optional<LiaisonSsh> liaison;

struct Demande {
  CibleSsh cible;
  std::vector<std::string> empreintes;
  SecretsSsh secrets;
  std::chrono::milliseconds keepalive = std::chrono::seconds(20);
};

Demande lire_demande(const json& j) {
  Demande d;
  d.cible.utilisateur = j.at("cible").at("utilisateur");
  d.cible.hote = j.at("cible").at("hote");
  d.cible.port = j.at("cible").at("port");
  d.empreintes = j.value("empreintes", std::vector<std::string>{});
  if (j.contains("keepalive_ms")) d.keepalive = std::chrono::milliseconds(j["keepalive_ms"].get<int>());
  if (j.contains("secrets")) {
    auto& s = j["secrets"];
    if (s.contains("mot_de_passe") && !s["mot_de_passe"].is_null()) d.secrets.mot_de_passe = s["mot_de_passe"];
    d.secrets.phrases = s.value("phrases", std::map<std::string, std::string>{});
  }
  return d;
}

// The obstacle as the page gets it, under "issue".
json obstacle_json(const ObstacleConnexion& o) {
  json j = json::parse(en_json(o).dump());
  j["issue"] = "obstacle";
  return j;
}

awaitable<json> ouvrir(Demande d, std::optional<uint16_t> port_api) {
  auto issue = co_await ouvrir_session_ssh(d.cible, d.empreintes, d.secrets, d.keepalive);
  if (!issue) co_return json{{"issue", "erreur"}, {"texte", issue.erreur().texte}};
  if (auto* o = std::get_if<ObstacleConnexion>(&*issue)) co_return obstacle_json(*o);
  auto s = std::get<SessionSsh>(std::move(*issue));
  json r{{"issue", "session"}, {"empreinte", s.empreinte_vue}};
  if (!port_api) {
    session = std::move(s);
    co_return r;
  }
  auto l = ouvrir_tunnel(d.cible, d.empreintes, d.secrets, std::move(s), *port_api);
  if (!l) co_return json{{"issue", "erreur"}, {"texte", l.erreur().texte}};
  r["port"] = l->port_local;
  liaison = std::move(*l);
  co_return r;
}

awaitable<json> session_fermee() {
  if (!liaison) co_return json{{"erreur", "pas de tunnel"}};
  auto acces = co_await liaison->session->prendre();
  co_return json{{"fermee", !*acces || (*acces)->client->fermee()}};
}

awaitable<json> fermer() {
  if (liaison) co_await fermer_session_ssh(*liaison);
  co_return json{{"ok", true}};
}

awaitable<json> executer(std::string commande, std::chrono::milliseconds delai) {
  if (!session) co_return json{{"erreur", "pas de session"}};
  auto s = co_await executer_commande(*session, std::move(commande), delai);
  if (!s) co_return json{{"erreur", s.erreur().texte}};
  co_return json{{"sortie", s->sortie},
                 {"erreurs", s->erreurs},
                 {"statut", s->statut ? json(*s->statut) : json(nullptr)},
                 {"expiree", s->expiree}};
}

awaitable<json> appairer() {
  if (!session) co_return json{{"erreur", "pas de session"}};
  auto c = co_await distant::lancer_appairage_distant(*session);
  if (!c) co_return json{{"erreur", c.erreur().texte}};
  co_return json{{"ok", true}};
}

awaitable<json> deconnecter() {
  if (session) co_await deconnecter_ssh(*session);
  session.reset();
  co_return json{{"ok", true}};
}

}  // namespace

int main() {
  std::string ligne;
  while (std::getline(std::cin, ligne)) {
    json reponse;
    try {
      auto j = json::parse(ligne);
      std::string op = j.at("op");
      if (op == "ouvrir" || op == "tunnel") {
        std::optional<uint16_t> port_api;
        if (op == "tunnel") port_api = j.at("port_api").get<uint16_t>();
        reponse = attendre_sur(ouvrir(lire_demande(j), port_api));
      } else if (op == "erreur_tunnel") {
        auto t = liaison ? liaison->erreur_tunnel->lire() : std::nullopt;
        reponse = json{{"texte", t ? json(*t) : json(nullptr)}};
      } else if (op == "session_fermee") {
        reponse = attendre_sur(session_fermee());
      } else if (op == "fermer") {
        reponse = attendre_sur(fermer());
      } else if (op == "executer") {
        reponse = attendre_sur(executer(j.at("commande"), std::chrono::milliseconds(j.at("delai_ms").get<int64_t>())));
      } else if (op == "appairer") {
        reponse = attendre_sur(appairer());
      } else if (op == "deconnecter") {
        reponse = attendre_sur(deconnecter());
      } else {
        reponse = json{{"erreur", "op inconnue"}};
      }
    } catch (const std::exception& e) {
      reponse = json{{"erreur", e.what()}};
    }
    // A server's output is any bytes: what is not UTF-8 is shown replaced rather than ending this driver.
    std::cout << reponse.dump(-1, ' ', false, json::error_handler_t::replace) << std::endl;
  }
  liaison.reset();
  session.reset();
  // Every connection's thread ends before the driver does, however slow the build (the sanitizers' is several
  // times slower): the tests read a clean exit as every thread of the engine having ended.
  ssh::arreter_connexions_ssh(std::chrono::seconds(30));
  // Tasks detached on the runtime (a tunnel's wait on a timer) would otherwise still wake while the static
  // destructors run, and reach what they destroyed (Asio's error categories among them).
  if (!arreter_runtime()) {
    std::cerr << "essai-ssh : le moteur ne s’est pas arrêté" << std::endl;
    return 1;
  }
  return 0;
}
