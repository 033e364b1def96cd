#include "api/client.h"

#include <locale.h>
#include <stdlib.h>

#include <cctype>

#include "lib/json.h"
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

std::string encoder_segment(std::string_view texte) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string s;
  s.reserve(texte.size());
  for (unsigned char c : texte) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      s += static_cast<char>(c);
    } else {
      s += '%';
      s += hex[c >> 4];
      s += hex[c & 15];
    }
  }
  return s;
}

namespace {

// A refusal's explanation is a short JSON object or a line of text: anything past this is never read.
constexpr size_t TAILLE_MAX_REFUS = 64u << 10;
// What is kept of the explanation, in characters, whether it came as JSON or as text.
constexpr size_t CARACTERES_MAX_MESSAGE = 300;

bool mot_egal(std::string_view a, std::string_view mot) {
  return a.size() == mot.size() &&
         std::equal(a.begin(), a.end(), mot.begin(), [](char x, char y) { return std::tolower(x) == y; });
}

// The whole text is one decimal number: [sign] (digits [. digits] | . digits) [(e|E) [sign] digits], or
// [sign] one of the words inf, infinity, nan in any case. strtod alone would skip blanks, take hexadecimal and
// "nan(…)", and stop quietly at the first stray character.
bool decimal_strict(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::string_view reste = s.substr(i);
  if (mot_egal(reste, "inf") || mot_egal(reste, "infinity") || mot_egal(reste, "nan")) return true;
  auto chiffres = [&] {
    size_t debut = i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
    return i - debut;
  };
  size_t avant = chiffres(), apres = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    apres = chiffres();
  }
  if (avant + apres == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (chiffres() == 0) return false;
  }
  return i == s.size();
}

}  // namespace

std::optional<double> lire_nombre(const nlohmann::json& objet, std::string_view cle) {
  if (!objet.is_object()) return std::nullopt;
  auto it = objet.find(cle);
  if (it == objet.end()) return std::nullopt;
  if (it->is_number()) return it->get<double>();
  if (!it->is_string()) return std::nullopt;
  return nombre_decimal(it->get_ref<const std::string&>());
}

std::optional<double> nombre_decimal(std::string_view texte) {
  if (!decimal_strict(texte)) return std::nullopt;
  // The C locale's decimal point, whatever the process's locale says.
  static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
  const std::string s(texte);
  return strtod_l(s.c_str(), nullptr, c);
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
  r.requete_.corps_refus_max = TAILLE_MAX_REFUS;
  r.requete_.chemin_tel_quel = true;
  r.distant_ = cible.distant;
  // The key goes in clear over plain http: only ever to a private address, checked on the connected peer.
  r.requete_.pair_prive = cible.distant && cible.url_base.starts_with("http://");
  r.entete("Authorization", "Bearer " + cible.cle);
  if (cible.cle_session) r.entete("X-Qel-Session-Key", *cible.cle_session);
  return r;
}

std::string chemin_point(const PointApi& p, std::string_view id) {
  std::string chemin(p.chemin);
  if (auto trou = chemin.find("{}"); trou != std::string::npos) chemin.replace(trou, 2, encoder_segment(id));
  return chemin;
}

RequeteApi requete_point(const CibleApi& cible, const PointApi& p, std::string_view id, std::string_view requete) {
  std::string chemin = chemin_point(p, id);
  if (!requete.empty()) chemin += "?" + std::string(requete);
  RequeteApi r = requete_api(cible, p.methode, chemin);
  if (p.delai) r.delai(*p.delai);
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

namespace {

ErreurQel lire_refus(const http::Reponse& reponse, const CibleApi& cible) {
  ErreurQel e;
  e.statut = reponse.statut;
  const std::string texte = texte_avec_remplacement(std::string_view(reponse.corps).substr(0, TAILLE_MAX_REFUS));
  e.message = premiers_caracteres(texte, CARACTERES_MAX_MESSAGE);
  // A body cut at the bound, or nested past the reader's depth, is not JSON: its text stands as the message.
  if (auto lu = lire_json(texte); !lu.erreur && lu.valeur.is_object()) {
    const auto& j = lu.valeur;
    auto err = j.find("error");
    if (err != j.end() && err->is_object()) {
      if (auto m = err->find("message"); m != err->end() && m->is_string())
        e.message = premiers_caracteres(m->get_ref<const std::string&>(), CARACTERES_MAX_MESSAGE);
      if (auto c = err->find("code"); c != err->end() && c->is_string())
        e.code = premiers_caracteres(c->get_ref<const std::string&>(), CARACTERES_MAX_MESSAGE);
    }
  }
  const std::string code = e.code.value_or("");
  const std::string& m = e.message;
  auto contient = [&](std::string_view s) { return m.find(s) != std::string::npos; };
  // What the user reads of the gateway's message: a short, clean excerpt (a body of filler or of markup, up to the
  // bound, would otherwise fill the toast).
  const std::string x = extrait_recu(m);
  switch (e.statut) {
    case 400:
      if (code == "invalid_title") {
        if (contient("already in use"))
          e.texte = "Une autre conversation porte déjà ce titre.";
        else if (contient("too long"))
          e.texte = "Ce titre est trop long.";
        else
          e.texte = "Qel refuse ce titre (" + x + ").";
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
      if (code == "tts_failed") e.texte = "La voix de Qel a échoué : " + x;
      break;
    case 503:
      e.texte = code == "tts_unavailable" ? "Voix de Qel indisponible : " + x : "Qel n’est pas prêt (" + x + ").";
      break;
    default: break;
  }
  if (e.texte.empty()) e.texte = "Qel a répondu " + std::to_string(e.statut) + " : " + x;
  return e;
}

}  // namespace

Resultat<http::Reponse> verifier_reponse(http::Reponse reponse, const CibleApi& cible) {
  if (reponse.statut >= 200 && reponse.statut < 300) return reponse;
  auto refus = std::make_shared<ErreurQel>(lire_refus(reponse, cible));
  Erreur e(refus->texte);
  e.detail = std::move(refus);
  return e;
}

Resultat<nlohmann::json> corps_json(std::string_view corps) {
  auto lu = lire_json(corps);
  if (!lu.erreur) return std::move(lu.valeur);
  // Nested past the bound: said in French already.
  if (!lu.valeur.is_discarded()) return Erreur("Réponse illisible de Qel (" + *lu.erreur + ").");
  // The parser's words are English and say where, not what: what came is quoted short instead.
  const std::string recu = extrait_recu(corps, 60);
  if (recu.empty()) return Erreur("Réponse illisible de Qel (réponse vide).");
  return Erreur("Réponse illisible de Qel (ce n’est pas du JSON : « " + recu + " »).");
}

awaitable<Resultat<http::Reponse>> appeler_brut(RequeteApi requete, const CibleApi& cible) {
  auto reponse = co_await envoyer_requete(std::move(requete));
  if (!reponse) co_return reponse;
  Resultat<http::Reponse> r = verifier_reponse(std::move(*reponse), cible);
  co_return r;
}

awaitable<Resultat<nlohmann::json>> appeler_json(RequeteApi requete, const CibleApi& cible) {
  auto reponse = co_await appeler_brut(std::move(requete), cible);
  Resultat<nlohmann::json> r = nlohmann::json();
  if (!reponse)
    r = std::move(reponse).erreur();
  else
    r = corps_json(reponse->corps);
  co_return r;
}

awaitable<Vide> appeler(RequeteApi requete, const CibleApi& cible) {
  auto reponse = co_await appeler_brut(std::move(requete), cible);
  Vide r;
  if (!reponse) r = std::move(reponse).erreur();
  co_return r;
}

}  // namespace qel::api
