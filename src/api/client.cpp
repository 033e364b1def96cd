#include "api/client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <nlohmann/json.hpp>

#include "lib/plantage.h"
#include "lib/systeme.h"
#include "lib/texte.h"

namespace qel::api {

namespace {

// A header value must not break the request's framing.
bool valeur_entete_valide(std::string_view v) {
  return std::none_of(v.begin(), v.end(), [](unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7f; });
}

size_t recevoir_corps(char* donnees, size_t taille, size_t n, void* utilisateur) {
  static_cast<std::string*>(utilisateur)->append(donnees, taille * n);
  return taille * n;
}

size_t recevoir_entete(char* donnees, size_t taille, size_t n, void* utilisateur) {
  auto* entetes = static_cast<std::vector<std::pair<std::string, std::string>>*>(utilisateur);
  std::string_view ligne(donnees, taille * n);
  if (ligne.starts_with("HTTP/")) {
    entetes->clear();  // a new reply (after a 100 Continue, for instance)
    return taille * n;
  }
  auto deux_points = ligne.find(':');
  if (deux_points != std::string_view::npos) {
    std::string nom(ligne.substr(0, deux_points));
    std::transform(nom.begin(), nom.end(), nom.begin(), [](unsigned char c) { return std::tolower(c); });
    entetes->emplace_back(std::move(nom), std::string(rogner(ligne.substr(deux_points + 1))));
  }
  return taille * n;
}

}  // namespace

std::string url_base_api(const ApiLocale& api) {
  std::string hote = api.hote;
  if (hote == "0.0.0.0" || hote == "::") hote = "127.0.0.1";
  else if (hote.find(':') != std::string::npos) hote = "[" + hote + "]";
  return "http://" + hote + ":" + std::to_string(api.port);
}

RequeteApi::RequeteApi(RequeteApi&& o) noexcept { *this = std::move(o); }

RequeteApi& RequeteApi::operator=(RequeteApi&& o) noexcept {
  if (this != &o) {
    if (entetes_) curl_slist_free_all(entetes_);
    if (curl_) curl_easy_cleanup(curl_);
    curl_ = std::exchange(o.curl_, nullptr);
    entetes_ = std::exchange(o.entetes_, nullptr);
    methode_ = std::move(o.methode_);
    url_ = std::move(o.url_);
    corps_ = std::move(o.corps_);
    distant_ = o.distant_;
    erreur_construction_ = o.erreur_construction_;
  }
  return *this;
}

RequeteApi::~RequeteApi() {
  if (entetes_) curl_slist_free_all(entetes_);
  if (curl_) curl_easy_cleanup(curl_);
}

RequeteApi& RequeteApi::delai(std::chrono::milliseconds total) {
  curl_easy_setopt(curl_, CURLOPT_TIMEOUT_MS, static_cast<long>(total.count()));
  return *this;
}

RequeteApi& RequeteApi::entete(std::string_view nom, std::string_view valeur) {
  if (!valeur_entete_valide(nom) || !valeur_entete_valide(valeur) || nom.find(':') != std::string_view::npos) {
    erreur_construction_ = true;
    return *this;
  }
  std::string ligne = std::string(nom) + ": " + std::string(valeur);
  if (valeur.empty()) ligne = std::string(nom) + ";";  // libcurl's form of an empty header
  entetes_ = curl_slist_append(entetes_, ligne.c_str());
  return *this;
}

RequeteApi& RequeteApi::corps(std::string c, std::string_view type) {
  corps_ = std::move(c);
  entete("Content-Type", type);
  return *this;
}

std::variant<ReponseHttp, EchecTransport> RequeteApi::executer() {
  if (erreur_construction_) return EchecTransport{CURLE_BAD_FUNCTION_ARGUMENT, "en-tête de requête invalide"};
  ReponseHttp reponse;
  if (methode_ == "GET") {
    curl_easy_setopt(curl_, CURLOPT_HTTPGET, 1L);
  } else if (methode_ == "HEAD") {
    curl_easy_setopt(curl_, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(curl_, CURLOPT_CUSTOMREQUEST, methode_.c_str());
    if (!corps_.empty() || methode_ == "POST" || methode_ == "PATCH" || methode_ == "PUT") {
      curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(corps_.size()));
      curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, corps_.data());
    }
  }
  curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, entetes_);
  curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, recevoir_corps);
  curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &reponse.corps);
  curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, recevoir_entete);
  curl_easy_setopt(curl_, CURLOPT_HEADERDATA, &reponse.entetes);
  CURLcode code = curl_easy_perform(curl_);
  if (code != CURLE_OK) return EchecTransport{code, curl_easy_strerror(code)};
  long statut = 0;
  curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &statut);
  reponse.statut = static_cast<uint16_t>(std::clamp(statut, 0L, 65535L));
  return reponse;
}

RequeteApi requete_api(const CibleApi& cible, std::string_view methode, std::string_view chemin) {
  initialiser_curl();
  RequeteApi r;
  r.curl_ = curl_easy_init();
  if (!r.curl_) panique("client HTTP : libcurl n’a pas pu créer de requête");
  r.methode_ = std::string(methode);
  r.url_ = cible.url_base + std::string(chemin);
  r.distant_ = cible.distant;
  CURL* c = r.curl_;
  curl_easy_setopt(c, CURLOPT_URL, r.url_.c_str());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, cible.distant ? 10'000L : 3'000L);
  // Neither a configured proxy nor one from the environment: the key must only go where the target says.
  curl_easy_setopt(c, CURLOPT_PROXY, "");
  curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  r.entete("Authorization", "Bearer " + cible.cle);
  if (cible.cle_session) r.entete("X-Qel-Session-Key", *cible.cle_session);
  return r;
}

Erreur message_injoignable(bool distant, const EchecTransport& echec) {
  if (distant)
    return Erreur("Le serveur Qel ne répond pas (" + echec.description +
                  "). La connexion se rétablit toute seule ; sinon, Réglages › Qel › Se reconnecter.");
  return Erreur("Qel ne répond pas sur cet ordinateur (" + echec.description + ").");
}

awaitable<Resultat<ReponseHttp>> envoyer_requete(RequeteApi requete) {
  bool distant = requete.distant();
  auto envoi = [r = std::make_shared<RequeteApi>(std::move(requete))] { return r->executer(); };
  auto issue = co_await bloquant(envoi);
  // Named results: g++ 12 mishandles a converted temporary in co_return.
  if (auto* e = std::get_if<EchecTransport>(&issue)) {
    Resultat<ReponseHttp> echec = message_injoignable(distant, *e);
    co_return echec;
  }
  Resultat<ReponseHttp> reponse = std::get<ReponseHttp>(std::move(issue));
  co_return reponse;
}

std::optional<ErreurQel> refus_api(const ReponseHttp& reponse, const CibleApi& cible) {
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
        if (contient("already in use")) e.texte = "Une autre conversation porte déjà ce titre.";
        else if (contient("too long")) e.texte = "Ce titre est trop long.";
        else e.texte = "Qel refuse ce titre (" + m + ").";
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
    case 429:
      e.texte = "Qel est déjà occupé par plusieurs tâches. Réessayez dans un instant.";
      break;
    case 502:
      if (code == "tts_failed") e.texte = "La voix de Qel a échoué : " + m;
      break;
    case 503:
      e.texte = code == "tts_unavailable" ? "Voix de Qel indisponible : " + m : "Qel n’est pas prêt (" + m + ").";
      break;
    default:
      break;
  }
  if (e.texte.empty()) e.texte = "Qel a répondu " + std::to_string(e.statut) + " : " + m;
  return e;
}

Resultat<ReponseHttp> verifier_reponse(ReponseHttp reponse, const CibleApi& cible) {
  if (auto e = refus_api(reponse, cible)) return Erreur(e->texte);
  return reponse;
}

}  // namespace qel::api
