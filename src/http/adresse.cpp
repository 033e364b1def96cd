/*
 * Extracts the host and port of a URL and classifies IP addresses from their binary form, so a
 * host name or malformed text fails both address tests.
 */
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

bool ip_privee(std::string_view ip) {
  std::string texte(ip);
  in_addr v4{};
  if (::inet_pton(AF_INET, texte.c_str(), &v4) == 1) {
    const uint32_t a = ntohl(v4.s_addr);
    const uint32_t o1 = a >> 24, o2 = (a >> 16) & 0xff;
    return o1 == 10 || o1 == 127 || (o1 == 100 && o2 >= 64 && o2 <= 127) || (o1 == 172 && o2 >= 16 && o2 <= 31) ||
           (o1 == 192 && o2 == 168);
  }
  in6_addr v6{};
  if (::inet_pton(AF_INET6, texte.c_str(), &v6) != 1) return false;
  // The mask drops the lowest bit, so 0xfc and 0xfd both match.
  return IN6_IS_ADDR_LOOPBACK(&v6) || (v6.s6_addr[0] & 0xfe) == 0xfc;
}

}  // namespace qel::http
