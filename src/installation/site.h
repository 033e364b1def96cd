#pragma once
// The project site: its base address, the HTTP client the installation uses, one GET, and the published
// version of the assistant.
#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <string>

#include "lib/erreur.h"
#include "lib/runtime.h"

namespace qel::installation {

// "https://" and the site's host.
std::string url_site_par_defaut();

// QEL_DESKTOP_BASE_URL when it is an https address, or an http address whose host is exactly 127.0.0.1 or
// localhost, without its trailing "/"; else the default. Read at each call.
std::string url_base_site();
// The rule itself, for a given value of the variable.
std::string url_base_site_depuis(const char* valeur);

struct LibererCurl {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
using ClientHttp = std::unique_ptr<CURL, LibererCurl>;

// A new client: connect limit, the program's User-Agent, redirects followed (at most 10, never from https to
// anything else). The certificate authorities are the system's; a test authority (QEL_DESKTOP_TEST_CA) is
// trusted only for an https site on 127.0.0.1 or localhost.
ClientHttp client_http_installation();

// The outcome of one GET. `erreur` is the client's description of a failure; `pendant_corps` says that the
// failure came while reading the body of an answer whose status was accepted.
struct ReponseHttp {
  long statut = 0;
  std::string corps;
  std::optional<std::string> erreur;
  bool pendant_corps = false;
};

// A blocking GET with a total limit; a status from 400 on is a failure ("The requested URL returned
// error: 404"). Run it on the blocking pool.
ReponseHttp obtenir(ClientHttp client, const std::string& url, std::chrono::milliseconds limite);

// The newest version the site publishes (releases/latest.txt, trimmed), or the failure's text.
awaitable<Resultat<std::string>> lire_derniere_version();

}  // namespace qel::installation
