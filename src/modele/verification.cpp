/*
 * Asks a provider whether it accepts the key and which models it offers, and words the answer in
 * French. verifier drives it all: it validates the key, picks the branch of the chosen provider,
 * sends the request, then reads the status before the body. The status settles success, and the
 * body only supplies the model list. Failures go through injoignable when no usable reply came,
 * and through message_statut when the status isn't 2xx. No state is kept between checks: the
 * addresses and limits come in as arguments.
 */
#include "modele/verification.h"

#include <algorithm>
#include <cstdlib>

#include "lib/json.h"
#include "lib/url.h"

namespace qel::modele {

namespace {

std::string adresse_env(const char* variable, std::string defaut) {
  const char* v = std::getenv(variable);
  if (!v || !url_boucle_locale(v, "http")) return defaut;
  // The final "/" must go because verifier appends paths that begin with one.
  return normaliser_adresse(v);
}

bool contient(std::string_view texte, std::string_view partie) { return texte.find(partie) != std::string_view::npos; }

bool reussite(uint16_t statut) { return statut >= 200 && statut <= 299; }

// The record is filled by position: the ok flag, the message, the models. The model list is empty
// on every refusal.
VerificationModele echec(std::string message) { return {false, std::move(message), {}}; }

std::string injoignable(std::string_view nom, const Erreur& e) {
  if (e.detail_de<ReponseTropVolumineuse>()) {
    // Picks the French form: "du service", "d’OpenAI" before a vowel, "de Mistral AI" otherwise.
    // nom must not be empty, since its first letter is read.
    const std::string de = nom == "Le service" ? "du service"
                           : std::string_view("AEIOU").find(nom.front()) != std::string_view::npos
                               ? "d’" + std::string(nom)
                               : "de " + std::string(nom);
    return "La réponse " + de +
           " est trop volumineuse pour être lue : la clé n’a pas pu être vérifiée. Réessayez plus "
           "tard.";
  }
  return std::string(nom) + " est injoignable : " + e.texte;
}

// Header lists are built outside the coroutines: g++ 12 cannot keep string literals bound to forwarding
// references in a coroutine frame.
std::vector<EnTete> porteur(const std::optional<std::string>& cle) {
  // Without a key there is no Authorization header at all, rather than an empty Bearer.
  if (!cle) return {};
  return {EnTete("Authorization", "Bearer " + *cle)};
}
std::vector<EnTete> en_tetes_anthropic(const std::string& cle) {
  return {EnTete("x-api-key", cle), EnTete("anthropic-version", "2023-06-01")};
}
std::vector<EnTete> en_tetes_google(const std::string& cle) { return {EnTete("x-goog-api-key", cle)}; }

void trier_sans_doublons(std::vector<std::string>& v) {
  std::sort(v.begin(), v.end());
  // std::unique only drops neighbouring repeats, so the sort has to come first.
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

}  // namespace

AdressesFournisseurs AdressesFournisseurs::depuis_environnement() {
  AdressesFournisseurs a;
  a.openrouter = adresse_env("QEL_DESKTOP_TEST_OPENROUTER_URL", a.openrouter);
  a.anthropic = adresse_env("QEL_DESKTOP_TEST_ANTHROPIC_URL", a.anthropic);
  a.gemini = adresse_env("QEL_DESKTOP_TEST_GEMINI_URL", a.gemini);
  a.deepseek = adresse_env("QEL_DESKTOP_TEST_DEEPSEEK_URL", a.deepseek);
  a.openai = adresse_env("QEL_DESKTOP_TEST_OPENAI_URL", a.openai);
  a.xai = adresse_env("QEL_DESKTOP_TEST_XAI_URL", a.xai);
  return a;
}

std::string message_statut(uint16_t statut, std::string_view nom) {
  const std::string n(nom), s = std::to_string(statut);
  if (statut == 401 || statut == 403)
    return n + " refuse cette clé (" + s + "). Vérifiez qu’elle est complète et active.";
  if (statut == 404) return "Adresse introuvable chez " + n + " (404). Vérifiez l’adresse du service.";
  if (statut == 429) return n + " limite les requêtes pour l’instant (429). Réessayez dans un instant.";
  // What is left below 500 lands here, redirects included: a 302 gives "a répondu 302.". The
  // specific codes must be tested before this line.
  if (statut < 500) return n + " a répondu " + s + ".";
  return n + " rencontre un problème (" + s + "). Réessayez plus tard.";
}

std::vector<std::string> extraire_modeles(const nlohmann::json& corps, std::string_view tableau,
                                          std::string_view champ) {
  std::vector<std::string> ids;
  if (!corps.is_object()) return ids;
  auto t = corps.find(std::string(tableau));
  if (t == corps.end() || !t->is_array()) return ids;
  for (const auto& e : *t) {
    // An entry that isn't an object, or whose field is missing or not a string, is skipped alone;
    // the rest of the list is kept.
    if (!e.is_object()) continue;
    auto v = e.find(std::string(champ));
    if (v != e.end() && v->is_string()) ids.push_back(v->get<std::string>());
  }
  trier_sans_doublons(ids);
  return ids;
}

std::vector<std::string> extraire_modeles_du_corps(std::string_view corps, std::string_view tableau,
                                                   std::string_view champ) {
  auto j = valeur_json(corps);
  // verifier reads an empty list as "no models to show", so a 2xx reply with an unreadable body
  // still counts as a success.
  if (j.is_discarded()) return {};
  return extraire_modeles(j, tableau, champ);
}

std::vector<std::string> filtrer_modeles_openai(std::vector<std::string> ids) {
  // Removal keeps the order, so a sorted list stays sorted. An id such as "whisper-1" is dropped.
  std::erase_if(ids, [](const std::string& id) {
    return !(id.starts_with("gpt") || id.starts_with("chatgpt") || id.starts_with('o'));
  });
  return ids;
}

std::string nom_service(std::string_view adresse, const AdressesFournisseurs& a) {
  // The first match wins. An empty domain is skipped because an empty text is found in every
  // address, which would then all be named Mistral AI.
  if (!a.domaine_mistral.empty() && contient(adresse, a.domaine_mistral)) return "Mistral AI";
  if (!a.domaine_openai.empty() && contient(adresse, a.domaine_openai)) return "OpenAI";
  if (contient(adresse, "deepseek")) return "DeepSeek";
  if (contient(adresse, ":11434")) return "Ollama";
  if (contient(adresse, ":1234")) return "LM Studio";
  return "Le service";
}

std::string message_succes(const std::string& base, size_t n) {
  if (n == 0) return base;
  // Both words agree with the count: 1 gives "1 modèle disponible.", 3 gives "3 modèles
  // disponibles.".
  const char* s = n == 1 ? "" : "s";
  return base + " " + std::to_string(n) + " modèle" + s + " disponible" + s + ".";
}

// The parameters are taken by value: the coroutine's frame then owns them across each co_await,
// whatever becomes of the caller's objects.
awaitable<Resultat<VerificationModele>> verifier(ConfigModele config, AdressesFournisseurs adresses,
                                                 LimitesHttp limites) {
  const auto cle = texte_renseigne(config.cle);
  // A line break in a key would end its header and start another.
  if (cle && !cle_sans_controle(*cle))
    co_return Erreur("Cette clé contient un retour à la ligne ou un caractère de contrôle : copiez-la à nouveau.");
  const auto f = mot_depuis<Fournisseur>(config.fournisseur);

  if (f == Fournisseur::openrouter) {
    if (!cle) co_return Erreur("Saisissez votre clé OpenRouter.");
    auto r = co_await requete_get(adresses.openrouter + "/api/v1/key", porteur(cle), limites);
    if (!r) co_return echec(injoignable("OpenRouter", r.erreur()));
    if (!reussite(r->statut)) co_return echec(message_statut(r->statut, "OpenRouter"));
    // The list is public: the key does not travel a second time.
    auto liste = co_await requete_get(adresses.openrouter + "/api/v1/models", porteur(std::nullopt), limites);
    std::vector<std::string> ids;
    // A list that can't be fetched leaves ids empty and the check still succeeds, since the first
    // request has already settled the key.
    if (liste) ids = extraire_modeles_du_corps(liste->corps, "data", "id");
    // The count is taken before ids is moved into the record; the other branches keep the same
    // order.
    auto message = message_succes("Clé acceptée par OpenRouter.", ids.size());
    co_return VerificationModele{true, std::move(message), std::move(ids)};
  }

  if (f == Fournisseur::anthropic) {
    if (!cle) co_return Erreur("Saisissez votre clé Anthropic.");
    auto r = co_await requete_get(adresses.anthropic + "/v1/models?limit=100", en_tetes_anthropic(*cle), limites);
    if (!r) co_return echec(injoignable("Anthropic", r.erreur()));
    if (!reussite(r->statut)) co_return echec(message_statut(r->statut, "Anthropic"));
    auto ids = extraire_modeles_du_corps(r->corps, "data", "id");
    auto message = message_succes("Clé acceptée par Anthropic.", ids.size());
    co_return VerificationModele{true, std::move(message), std::move(ids)};
  }

  if (f == Fournisseur::gemini) {
    if (!cle) co_return Erreur("Saisissez votre clé Google AI Studio.");
    auto r = co_await requete_get(adresses.gemini + "/v1beta/models?pageSize=200", en_tetes_google(*cle), limites);
    if (!r) co_return echec(injoignable("Google", r.erreur()));
    if (!reussite(r->statut)) co_return echec(message_statut(r->statut, "Google"));
    std::vector<std::string> ids;
    // The names carry a prefix, so it has to go before the "gemini" test: "models/gemini-pro"
    // becomes "gemini-pro" and is kept, while "models/embedding-001" is dropped.
    for (std::string id : extraire_modeles_du_corps(r->corps, "models", "name")) {
      while (id.starts_with("models/")) id.erase(0, 7);
      if (id.starts_with("gemini")) ids.push_back(std::move(id));
    }
    // "models/x" and "x" are one model once the prefix is gone.
    trier_sans_doublons(ids);
    auto message = message_succes("Clé acceptée par Google.", ids.size());
    co_return VerificationModele{true, std::move(message), std::move(ids)};
  }

  std::string adresse;
  // Providers without a branch above end here. An address typed by the user wins over the built-in
  // one, and a provider with neither is refused. The key stays optional from here on, as a local
  // service may need none.
  if (auto b = texte_renseigne(config.baseUrl))
    adresse = *b;
  else if (f == Fournisseur::deepseek)
    adresse = adresses.deepseek;
  else if (f == Fournisseur::openai_api)
    adresse = adresses.openai;
  else if (f == Fournisseur::xai)
    adresse = adresses.xai;
  else
    co_return Erreur("Indiquez l’adresse du service.");
  adresse = normaliser_adresse(adresse);
  // Checked after trimming, so leading spaces don't cause a refusal. The test is case-sensitive.
  if (!adresse.starts_with("https://") && !adresse.starts_with("http://"))
    co_return echec("L’adresse doit commencer par https:// (ou http:// pour un service local).");

  const std::string nom = nom_service(adresse, adresses);
  auto r = co_await requete_get(adresse + "/models", porteur(cle), limites);
  if (!r) {
    // On this computer the likely cause is a service that isn't started, so the message says what
    // to launch. An oversized reply is excluded because something did answer; it goes to
    // injoignable.
    if ((contient(adresse, "127.0.0.1") || contient(adresse, "localhost")) &&
        !r.erreur().detail_de<ReponseTropVolumineuse>())
      co_return echec("Aucun service ne répond à " + adresse + ". Lancez Ollama ou LM Studio, puis réessayez. (" +
                      r.erreur().texte + ")");
    co_return echec(injoignable(nom, r.erreur()));
  }
  if (!reussite(r->statut)) co_return echec(message_statut(r->statut, nom));
  auto ids = extraire_modeles_du_corps(r->corps, "data", "id");
  // The chosen provider decides, not the address: a custom service at api.openai.com keeps its
  // whole list.
  if (f == Fournisseur::openai_api) ids = filtrer_modeles_openai(std::move(ids));
  // The message says that the service answers, not that the key is accepted, because the request
  // may have carried none.
  auto message = message_succes(nom + " répond.", ids.size());
  co_return VerificationModele{true, std::move(message), std::move(ids)};
}

}  // namespace qel::modele
