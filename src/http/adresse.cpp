#include "http/adresse.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <memory>

namespace qel::http {

namespace {

struct Parties {
  std::string schema, hote, port;
};

std::optional<Parties> analyser(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
  auto partie = [&](CURLUPart p, unsigned drapeaux) -> std::optional<std::string> {
    char* v = nullptr;
    if (curl_url_get(u.get(), p, &v, drapeaux) != CURLUE_OK || !v) return std::nullopt;
    std::string s(v);
    curl_free(v);
    return s;
  };
  auto schema = partie(CURLUPART_SCHEME, 0);
  auto hote = partie(CURLUPART_HOST, 0);
  if (!schema || !hote) return std::nullopt;
  return Parties{*schema, *hote, partie(CURLUPART_PORT, CURLU_DEFAULT_PORT).value_or("")};
}

}  // namespace

std::optional<std::string> hote_et_port(const std::string& url) {
  auto p = analyser(url);
  if (!p) return std::nullopt;
  return p->port.empty() ? p->hote : p->hote + ":" + p->port;
}

bool url_boucle_locale(const std::string& url, std::string_view schema_exige) {
  auto p = analyser(url);
  return p && p->schema == schema_exige && (p->hote == "127.0.0.1" || p->hote == "localhost");
}

bool ip_boucle_locale(std::string_view ip) {
  std::string texte(ip);
  in_addr v4{};
  if (::inet_pton(AF_INET, texte.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (::inet_pton(AF_INET6, texte.c_str(), &v6) != 1) return false;
  if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
  return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

}  // namespace qel::http
