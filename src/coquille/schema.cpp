/*
 * Answers the web view's requests for the app scheme from the embedded files. Registration gives
 * WebKit a heap-held policy and delay; each request then reaches recevoir, which splits and
 * decodes the address and asks servir_actif for an answer. That answer is a plain value built
 * without any WebKit object, and terminer turns it into WebKit's response, either at once or from
 * a timer.
 */
#include "coquille/schema.h"

#include <glib.h>

#include <memory>

#include "coquille/actifs.h"
#include "lib/glib.h"
#include "lib/plantage.h"

namespace qel::coquille {

namespace {

// Shared by all the requests of one registration and only read after it; the web context frees it
// through the destroy callback given at registration.
struct Service {
  std::string csp;
  std::chrono::milliseconds retard;
};

void terminer(WebKitURISchemeRequest* requete, ReponseActif r) {
  // The bytes point straight into this string instead of copying it, so it lives on the heap and
  // is deleted only when the last reference to the bytes goes.
  auto* corps = new std::string(std::move(r.corps));
  OctetsG octets(g_bytes_new_with_free_func(
      corps->data(), corps->size(), [](gpointer d) { delete static_cast<std::string*>(d); }, corps));
  ObjetG<GInputStream> flux(g_memory_input_stream_new_from_bytes(octets.get()));
  ObjetG<WebKitURISchemeResponse> reponse(
      webkit_uri_scheme_response_new(flux.get(), static_cast<gint64>(g_bytes_get_size(octets.get()))));
  webkit_uri_scheme_response_set_status(reponse.get(), r.statut, nullptr);
  SoupMessageHeaders* entetes = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [nom, valeur] : r.entetes) {
    if (nom == "Content-Type") webkit_uri_scheme_response_set_content_type(reponse.get(), valeur.c_str());
    soup_message_headers_append(entetes, nom.c_str(), valeur.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(reponse.get(), entetes);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(requete, reponse.get());
}

void recevoir(WebKitURISchemeRequest* requete, gpointer donnees) {
  sans_exception([&] {
    const auto* service = static_cast<const Service*>(donnees);
    const char* uri = webkit_uri_scheme_request_get_uri(requete);
    const char* methode = webkit_uri_scheme_request_get_http_method(requete);
    // The path stays percent-encoded here so that it is decoded exactly once, below: "%2541" must
    // give "%41", not "A". An address that does not parse leaves host and path empty, which ends
    // in a 404.
    UriG analyse(g_uri_parse(uri, G_URI_FLAGS_ENCODED_PATH, nullptr));
    std::string hote = analyse && g_uri_get_host(analyse.get()) ? g_uri_get_host(analyse.get()) : "";
    std::string chemin = analyse ? g_uri_get_path(analyse.get()) : "";
    // Paths are compared decoded; a decoded slash or NUL would name nothing of ours.
    TexteG decode(g_uri_unescape_string(chemin.c_str(), "/"));
    ReponseActif r = decode ? servir_actif(hote, decode.get(), methode ? methode : "GET", service->csp)
                            : servir_actif("", "", "GET", service->csp);
    // Relies on servir_actif putting Content-Type first in the list.
    bool html = !r.entetes.empty() && r.entetes.front().second.starts_with("text/html");
    if (html && r.statut == 200 && service->retard.count() > 0) {
      struct Attente {
        ObjetG<WebKitURISchemeRequest> requete;
        ReponseActif reponse;
      };
      // WebKit lends the request for the length of this call, so the wait takes its own reference.
      // The answer is moved away too, hence the return below.
      auto* a =
          new Attente{ObjetG<WebKitURISchemeRequest>(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(requete))), std::move(r)};
      g_timeout_add_full(
          G_PRIORITY_DEFAULT, static_cast<guint>(service->retard.count()),
          [](gpointer d) -> gboolean {
            sans_exception([&] {
              // Takes the wait back from the timer, which fires once: request reference and answer
              // are freed here.
              std::unique_ptr<Attente> a(static_cast<Attente*>(d));
              terminer(a->requete.get(), std::move(a->reponse));
            });
            return G_SOURCE_REMOVE;
          },
          a, nullptr);
      return;
    }
    terminer(requete, std::move(r));
  });
}

}  // namespace

ReponseActif servir_actif(std::string_view hote, std::string_view chemin, std::string_view methode,
                          const std::string& csp) {
  ReponseActif r;
  if (methode != "GET" && methode != "HEAD") {
    r.statut = 405;
    r.entetes = {{"Content-Type", "text/plain; charset=utf-8"}, {"Allow", "GET, HEAD"}};
    return r;
  }
  std::optional<std::string> contenu;
  if (hote == HOTE_APP) contenu = lire_actif(chemin);
  if (!contenu) {
    r.statut = 404;
    r.entetes = {{"Content-Type", "text/plain; charset=utf-8"}, {"X-Content-Type-Options", "nosniff"}};
    r.corps = "introuvable";
    return r;
  }
  std::string_view type = type_mime(chemin);
  r.entetes = {
      {"Content-Type", std::string(type)}, {"X-Content-Type-Options", "nosniff"}, {"Cache-Control", "no-cache"}};
  if (type.starts_with("text/html")) r.entetes.emplace_back("Content-Security-Policy", csp);
  // HEAD goes through the same lookup, so it gets the status and headers of GET with an empty
  // body.
  if (methode == "GET") r.corps = std::move(*contenu);
  return r;
}

bool adresse_app(std::string_view uri) { return uri.starts_with(std::string(ORIGINE_APP) + "/") || uri == ORIGINE_APP; }

void enregistrer_schema_app(WebKitWebContext* contexte, std::string csp, std::chrono::milliseconds retard_page) {
  auto* service = new Service{std::move(csp), retard_page};
  webkit_web_context_register_uri_scheme(contexte, SCHEMA_APP, recevoir, service,
                                         [](gpointer d) { delete static_cast<Service*>(d); });
  WebKitSecurityManager* securite = webkit_web_context_get_security_manager(contexte);
  webkit_security_manager_register_uri_scheme_as_secure(securite, SCHEMA_APP);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(securite, SCHEMA_APP);
}

}  // namespace qel::coquille
