#include "commandes/surveillance.h"

#include "api/client.h"
#include "commandes/distant.h"
#include "commandes/etat.h"
#include "commandes/instantane.h"
#include "distant/connexion.h"
#include "passerelle/passerelle.h"
#include "rapport_auto/rapport_auto.h"

namespace qel::commandes {

namespace {

// One probe of the remote gateway; true when its reachability or its error text changed.
awaitable<bool> sonder_distant(Etat& etat) {
  api::CibleApi cible;
  {
    auto cx = co_await etat.connexion.prendre();
    if (!cx->vivante()) co_return false;
    cible = {*cx->url_base, *cx->cle, distant::nom_poste(), true};
  }
  auto requete = api::requete_api(cible, "GET", "/v1/capabilities");
  requete.delai(std::chrono::seconds(12));
  std::optional<std::string> echec;
  auto reponse = co_await api::envoyer_requete(std::move(requete));
  if (!reponse)
    echec = reponse.erreur().texte;
  else if (auto v = api::verifier_reponse(std::move(*reponse), cible); !v)
    echec = v.erreur().texte;

  auto cx = co_await etat.connexion.prendre();
  const bool joignable_avant = cx->joignable;
  const auto erreur_avant = cx->derniere_erreur;
  if (!echec) {
    cx->joignable = true;
    cx->derniere_erreur.reset();
  } else {
    cx->joignable = false;
    std::optional<std::string> panne_tunnel = cx->liaison ? cx->liaison->erreur_tunnel() : std::nullopt;
    cx->derniere_erreur = panne_tunnel ? panne_tunnel : echec;
  }
  co_return joignable_avant != cx->joignable || erreur_avant != cx->derniere_erreur;
}

bool est_une_fin(StatutPasserelle statut) {
  return statut == StatutPasserelle::erreur || statut == StatutPasserelle::arretee;
}

// The gateway ended, or another copy stopped it: its runs are over, said at once rather than after their followers'
// retries; a failure is reported.
awaitable<void> dire_la_fin(Etat& etat, uint64_t generation, StatutPasserelle statut,
                            std::optional<std::string> message) {
  etat.connexion.generation.perdre(generation);
  if (statut != StatutPasserelle::erreur) co_return;
  const Chemins chemins = etat.chemins;
  const std::string texte = message.value_or("La passerelle s’est arrêtée.");
  auto signaler = [&] { rapport_auto::signaler_auto(chemins, EtapeRapport::passerelle, "en erreur", texte); };
  co_await bloquant(signaler);
}

}  // namespace

awaitable<void> surveiller_passerelle() {
  Etat& etat = etat_application();
  // The status in the last snapshot this loop sent, not the one it read: the gateway may end between the two, and
  // the snapshot then already told its end, which the next pass must not send again.
  std::optional<StatutPasserelle> statut_emis;
  uint32_t passes_distantes = 0;
  while (true) {
    co_await dormir(passerelle::delais().surveillance);
    auto lire_serveur = [&etat] { return distant::distant(distant::lire_serveur(etat.chemins.dossier_app)); };
    if (co_await bloquant(lire_serveur)) {
      if (++passes_distantes % 3 != 0) continue;
      if (co_await sonder_distant(etat)) co_await emettre_etat(etat.instantane);
      continue;
    }

    StatutPasserelle statut;
    std::optional<std::string> message;
    const uint64_t generation = etat.connexion.generation.actuelle();
    {
      auto p = co_await etat.passerelle.prendre();
      passerelle::verifier_fin_passerelle(*p, etat.chemins.dossier_app);
      statut = p->statut;
      message = p->message;
    }
    if (statut_emis == statut) continue;
    if (est_une_fin(statut)) co_await dire_la_fin(etat, generation, statut, std::move(message));
    auto emis = co_await emettre_etat(etat.instantane);
    // The snapshot looks at the gateway again: one that ended since the look above is first seen there, and the
    // next pass, reading the status this one sent, goes on. Its end is told now, or its runs would wait for their
    // followers' retries to end.
    if (emis.passerelle.statut != statut && est_une_fin(emis.passerelle.statut))
      co_await dire_la_fin(etat, generation, emis.passerelle.statut, emis.passerelle.message);
    statut_emis = emis.passerelle.statut;
  }
}

awaitable<void> demarrage_auto() {
  Etat& etat = etat_application();
  auto lire_serveur = [&etat] { return distant::distant(distant::lire_serveur(etat.chemins.dossier_app)); };
  if (!co_await bloquant(lire_serveur)) co_return;
  (void)co_await reconnecter(etat.connexion, etat.instantane);
}

}  // namespace qel::commandes
