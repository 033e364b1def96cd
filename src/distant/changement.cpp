/*
 * Swaps the live connection for a new one. The local gateway is stopped first; then, under one
 * hold of the connection lock, the old liaison is closed, the record reset and the new values
 * installed.
 */
#include "distant/changement.h"

#include "passerelle/passerelle.h"

namespace qel::distant {

awaitable<void> vider_connexion(ConnexionDistante& cx) {
  // Moved out before the wait, so the record no longer owns a session that is closing.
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
  // Invalid UTF-8 is replaced, where the default handler would throw.
  return en_json(issue).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace qel::distant
