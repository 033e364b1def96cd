#include "http/adresse.h"

#include <arpa/inet.h>

#include "lib/url.h"

namespace qel::http {

std::optional<std::string> hote_et_port(const std::string& url) {
  auto p = analyser_url(url);
  if (!p) return std::nullopt;
  return p->port_effectif.empty() ? p->hote : p->hote + ":" + p->port_effectif;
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
