#pragma once
// The project site: its base address, one GET through the HTTP layer, and the published version of the
// assistant.
#include <chrono>
#include <string>

#include "http/http.h"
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

// The site's client, new for each request: the site's connect limit, the program's User-Agent, the
// environment's proxy, redirects followed (at most 10, never from https to anything else), a reply of 16 Mio at
// most, a status from 400 on refused, the test authority (below) honoured. No total limit: each request sets one.
http::Requete client_http_installation();

// A GET on the site with a total limit, through `client_http_installation`. A status
// from 400 on is a failure whose `detail` is "The requested URL returned error: 404"; `pendant_corps` says that
// the failure came while reading the body of an answer whose status was accepted. The certificate authorities
// are the system's; a test authority (QEL_DESKTOP_TEST_CA) is trusted only for an https site on 127.0.0.1 or
// localhost.
awaitable<http::Issue> obtenir_du_site(std::string url, std::chrono::milliseconds limite);

// The newest version the site publishes (releases/latest.txt, trimmed), or the failure's text.
awaitable<Resultat<std::string>> lire_derniere_version();

}  // namespace qel::installation
