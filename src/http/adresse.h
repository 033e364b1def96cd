#pragma once
// Where a request goes and where its reply came from: the checks that keep test overrides on this computer.
#include <optional>
#include <string>
#include <string_view>

namespace qel::http {

// "host:port" of an address as libcurl reads it ("[::1]:8642"; the scheme's port when none is written), or
// none when it does not parse.
std::optional<std::string> hote_et_port(const std::string& url);

// A peer's IP address (CURLINFO_PRIMARY_IP) on this computer: 127.0.0.0/8, ::1 or ::ffff:127.x.y.z.
bool ip_boucle_locale(std::string_view ip);

// An address where a key may travel in clear: loopback, a private or VPN range (IPv4 10/8, 100.64/10, 127/8,
// 172.16/12, 192.168/16; IPv6 ::1, fc00::/7). Link-local, IPv4-mapped and every public address are not.
bool ip_privee(std::string_view ip);

// Why a key is not sent over plain http to a public address.
inline constexpr std::string_view TEXTE_CLE_EN_CLAIR =
    "En http, la clé circulerait en clair sur Internet : utilisez https, ou une adresse privée (VPN, Tailscale : "
    "10.x, 172.16–31.x, 192.168.x, 100.64–127.x).";

}  // namespace qel::http
