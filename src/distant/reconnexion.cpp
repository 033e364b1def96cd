#include "distant/reconnexion.h"

#include "distant/api_distante.h"
#include "distant/changement.h"
#include "distant/secrets.h"
#include "distant/serveur_ssh.h"

namespace qel::distant {

namespace {

// The attempt itself, without any lock: the new connection, or the text that says why not.
awaitable<Resultat<NouvelleConnexion>> tenter(const Reglage& r, const Resolveur& resoudre) {
  using R = Resultat<NouvelleConnexion>;
  const std::string compte = compte_cle_api(r);
  auto cle = co_await lire_secret(compte);
  if (!cle) {
    R e = Erreur("La clé du serveur n’est plus disponible : appairez-le de nouveau (Réglages › Qel).");
    co_return e;
  }
  if (r.mode == ModeConnexion::ssh) co_return co_await reconnecter_ssh(r, std::move(*cle));
  if (r.mode != ModeConnexion::direct) {
    R e = Erreur("Qel tourne sur cet ordinateur.");
    co_return e;
  }
  if (!r.url) {
    R e = Erreur("Adresse du serveur absente.");
    co_return e;
  }
  // The name may have moved since the connection was made: the key never goes in clear to a public address.
  const std::string url = *r.url;
  auto verifier = [&url, &resoudre] { return verifier_adresse_directe(url, resoudre); };
  if (auto v = co_await bloquant(verifier); !v) {
    R e = std::move(v).erreur();
    co_return e;
  }
  const std::string poste = nom_poste();
  auto version = co_await verifier_api_distante(url, *cle, poste);
  if (!version) {
    R e = std::move(version).erreur();
    co_return e;
  }
  R n = NouvelleConnexion{url, *cle, *version ? *version : r.version, nullptr, true};  // stored key: trusted
  co_return n;
}

}  // namespace

awaitable<Vide> reconnecter(Connexion& connexion, const Publication& publier, const Resolveur& resoudre) {
  {
    auto cx = co_await connexion.prendre();
    co_await vider_connexion(*cx);
  }
  co_await publier();
  const fs::path dossier = connexion.chemins.dossier_app;
  auto lire = [&dossier] { return lire_serveur(dossier); };
  const Reglage r = co_await bloquant(lire);
  auto issue = co_await tenter(r, resoudre);
  auto cx = co_await connexion.prendre();
  if (!issue) {
    cx->joignable = false;
    cx->derniere_erreur = issue.erreur().texte;
    co_return std::move(issue).erreur();
  }
  remplacer_connexion(*cx, std::move(*issue));
  co_return Vide{};
}

awaitable<Vide> utiliser_qel_local(Connexion& connexion) {
  {
    auto cx = co_await connexion.prendre();
    co_await vider_connexion(*cx);
  }
  const fs::path dossier = connexion.chemins.dossier_app;
  auto lire = [&dossier] { return lire_serveur(dossier); };
  const Reglage ancien = co_await bloquant(lire);
  // The record first: a failed write must not leave the server recorded without its key.
  auto ecrire = [&dossier] { return ecrire_serveur(dossier, Reglage{}); };
  QEL_CO_ESSAYER_VIDE(co_await bloquant(ecrire));
  if (distant(ancien)) {
    const std::string compte = compte_cle_api(ancien);
    co_await effacer_secret(compte);
    if (ancien.ssh) {
      const std::string mot_de_passe = compte_mot_de_passe(*ancien.ssh);
      co_await effacer_secret(mot_de_passe);
    }
  }
  co_return Vide{};
}

}  // namespace qel::distant
