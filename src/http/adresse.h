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

}  // namespace qel::http
