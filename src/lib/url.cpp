/*
 * Reads an address through libcurl's URL parser and copies its parts into plain strings that
 * outlive the parser's handle. An address that does not parse, or lacks a scheme or a host, gives
 * no value.
 */
#include "lib/url.h"

#include <curl/curl.h>

#include <memory>

namespace qel {

std::optional<UrlAnalysee> analyser_url(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
  auto partie = [&](CURLUPart p, unsigned drapeaux = 0) -> std::optional<std::string> {
    char* v = nullptr;
    const CURLUcode r = curl_url_get(u.get(), p, &v, drapeaux);
    // libcurl allocates each part; it is owned here before the result is tested, and freed once
    // copied.
    std::unique_ptr<char, decltype(&curl_free)> possede(v, curl_free);
    if (r != CURLUE_OK || !v) return std::nullopt;
    return std::string(v);
  };
  UrlAnalysee a;
  auto schema = partie(CURLUPART_SCHEME);
  auto hote = partie(CURLUPART_HOST);
  if (!schema || !hote) return std::nullopt;
  a.schema = *schema;
  a.hote = *hote;
  a.port = partie(CURLUPART_PORT);
  a.port_effectif = partie(CURLUPART_PORT, CURLU_DEFAULT_PORT).value_or("");
  a.chemin = partie(CURLUPART_PATH).value_or("/");
  a.identifiants = partie(CURLUPART_USER) || partie(CURLUPART_PASSWORD) || partie(CURLUPART_OPTIONS);
  return a;
}

// The host is compared whole, after user information and port are split off: a "localhost:80@"
// placed before another host is user information and does not pass.
bool url_boucle_locale(const std::string& url, const std::string& schema_exige) {
  auto a = analyser_url(url);
  return a && a->schema == schema_exige && (a->hote == "127.0.0.1" || a->hote == "localhost");
}

}  // namespace qel
