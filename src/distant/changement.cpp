#include "distant/changement.h"

#include "passerelle/passerelle.h"

namespace qel::distant {

awaitable<void> vider_connexion(ConnexionDistante& cx) {
  if (auto liaison = std::move(cx.liaison)) co_await liaison->fermer();
  cx = ConnexionDistante{};
}

void remplacer_connexion(ConnexionDistante& cx, NouvelleConnexion nouvelle) {
  cx.url_base = std::move(nouvelle.url_base);
  cx.cle = std::move(nouvelle.cle);
  cx.version_serveur = std::move(nouvelle.version_serveur);
  cx.liaison = std::move(nouvelle.liaison);
  cx.trousseau_ok = nouvelle.trousseau_ok;
  cx.joignable = true;
  cx.derniere_erreur.reset();
}

awaitable<void> changer_connexion(Connexion& connexion, passerelle::Passerelle& passerelle,
                                  NouvelleConnexion nouvelle) {
  // Its lock is taken and released inside: never held together with `connexion`.
  co_await passerelle::arreter_passerelle_locale(passerelle);
  auto cx = co_await connexion.prendre();
  co_await vider_connexion(*cx);
  remplacer_connexion(*cx, std::move(nouvelle));
}

std::string serialiser_issue_connexion(const IssueConnexion& issue) {
  using ojson = nlohmann::ordered_json;
  ojson j;
  if (const auto* c = std::get_if<Connecte>(&issue)) {
    j["etape"] = "connecte";
    j["etat"] = c->etat;
  } else {
    ojson o;
    std::visit(
        [&o](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, EmpreinteAConfirmer>) {
            o["type"] = "empreinte-a-confirmer";
            o["empreinte"] = v.empreinte;
          } else if constexpr (std::is_same_v<T, MotDePasseDemande>) {
            o["type"] = "mot-de-passe";
            o["refuse"] = v.refuse;
          } else {
            o["type"] = "phrase-de-passe";
            o["cle"] = v.cle;
            o["refusee"] = v.refusee;
          }
        },
        std::get<ObstacleConnexion>(issue));
    j["etape"] = "obstacle";
    j["obstacle"] = o;
  }
  return j.dump(-1, ' ', false, ojson::error_handler_t::replace);
}

}  // namespace qel::distant
