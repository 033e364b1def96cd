#include "api/client.h"

#include <nlohmann/json.hpp>

#include "lib/texte.h"

namespace qel::api {

std::string url_base_api(const ApiLocale& api) {
  std::string hote = api.hote;
  if (hote == "0.0.0.0" || hote == "::")
    hote = "127.0.0.1";
  else if (hote.find(':') != std::string::npos)
    hote = "[" + hote + "]";
  return "http://" + hote + ":" + std::to_string(api.port);
}

RequeteApi& RequeteApi::delai(std::chrono::milliseconds total) {
  requete_.totale = total;
  return *this;
}

RequeteApi& RequeteApi::entete(std::string_view nom, std::string_view valeur) {
  requete_.entetes.emplace_back(std::string(nom), std::string(valeur));
  return *this;
}

RequeteApi& RequeteApi::corps(std::string c, std::string_view type) {
  requete_.corps = std::move(c);
  return entete("Content-Type", type);
}

RequeteApi requete_api(const CibleApi& cible, std::string_view methode, std::string_view chemin) {
  RequeteApi r;
  r.requete_.methode = std::string(methode);
  r.requete_.url = cible.url_base + std::string(chemin);
  r.requete_.connexion = cible.distant ? std::chrono::seconds(10) : std::chrono::seconds(3);
  r.requete_.totale.reset();
  r.requete_.corps_max = 64u << 20;
  r.distant_ = cible.distant;
  // The key goes in clear over plain http: only ever to a private address, checked on the connected peer.
  r.requete_.pair_prive = cible.distant && cible.url_base.starts_with("http://");
  r.entete("Authorization", "Bearer " + cible.cle);
  if (cible.cle_session) r.entete("X-Qel-Session-Key", *cible.cle_session);
  return r;
}

Erreur message_injoignable(bool distant, const http::Echec& echec) {
  if (echec.panne == http::Panne::pair_public) return echec.erreur();
  if (distant)
    return Erreur("Le serveur Qel ne répond pas (" + echec.resume +
                  "). La connexion se rétablit toute seule ; sinon, Réglages › Qel › Se reconnecter.");
  return Erreur("Qel ne répond pas sur cet ordinateur (" + echec.resume + ").");
}

awaitable<Resultat<http::Reponse>> envoyer_requete(RequeteApi requete) {
  const bool distant = requete.distant_;
  auto issue = co_await http::transferer(std::move(requete.requete_));
  // Named results: g++ 12 mishandles a converted temporary in co_return.
  if (auto* e = std::get_if<http::Echec>(&issue)) {
    Resultat<http::Reponse> echec = message_injoignable(distant, *e);
    co_return echec;
  }
  Resultat<http::Reponse> reponse = std::get<http::Reponse>(std::move(issue));
  co_return reponse;
}

std::optional<ErreurQel> refus_api(const http::Reponse& reponse, const CibleApi& cible) {
  if (reponse.statut >= 200 && reponse.statut < 300) return std::nullopt;
  ErreurQel e;
  e.statut = reponse.statut;
  std::string texte = texte_avec_remplacement(reponse.corps);
  e.message = premiers_caracteres(texte, 300);
  auto j = nlohmann::json::parse(texte, nullptr, false);
  if (!j.is_discarded() && j.is_object()) {
    auto err = j.find("error");
    if (err != j.end() && err->is_object()) {
      if (auto m = err->find("message"); m != err->end() && m->is_string()) e.message = m->get<std::string>();
      if (auto c = err->find("code"); c != err->end() && c->is_string()) e.code = c->get<std::string>();
    }
  }
  const std::string code = e.code.value_or("");
  const std::string& m = e.message;
  auto contient = [&](std::string_view s) { return m.find(s) != std::string::npos; };
  switch (e.statut) {
    case 400:
      if (code == "invalid_title") {
        if (contient("already in use"))
          e.texte = "Une autre conversation porte déjà ce titre.";
        else if (contient("too long"))
          e.texte = "Ce titre est trop long.";
        else
          e.texte = "Qel refuse ce titre (" + m + ").";
      } else if (code == "invalid_input") {
        e.texte = "Rien à lire à voix haute.";
      }
      break;
    case 401:
    case 403:
      e.texte = cible.distant ? "Le serveur Qel refuse la clé : appairez-le de nouveau (Réglages › Qel)."
                              : "Qel a refusé la clé de l’API locale. Redémarrez Qel depuis les réglages.";
      break;
    case 404:
      if (code == "session_not_found") e.texte = "Cette conversation n’existe plus dans Qel.";
      break;
    case 409:
      if (code == "session_active_turn")
        e.texte = "Qel travaille encore dans cette conversation : réessayez quand sa tâche est finie.";
      break;
    case 429: e.texte = "Qel est déjà occupé par plusieurs tâches. Réessayez dans un instant."; break;
    case 502:
      if (code == "tts_failed") e.texte = "La voix de Qel a échoué : " + m;
      break;
    case 503:
      e.texte = code == "tts_unavailable" ? "Voix de Qel indisponible : " + m : "Qel n’est pas prêt (" + m + ").";
      break;
    default: break;
  }
  if (e.texte.empty()) e.texte = "Qel a répondu " + std::to_string(e.statut) + " : " + m;
  return e;
}

Resultat<http::Reponse> verifier_reponse(http::Reponse reponse, const CibleApi& cible) {
  if (auto e = refus_api(reponse, cible)) return Erreur(e->texte);
  return reponse;
}

}  // namespace qel::api
