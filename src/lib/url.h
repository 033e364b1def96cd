#pragma once
#include <optional>
#include <string>

namespace qel {

// The host of an address, as libcurl's URL parser reads it (none when it does not parse).
struct UrlAnalysee {
  std::string schema;
  std::string hote;
  std::optional<std::string> port;  // as written
  std::string port_effectif;        // as written, else the scheme's own ("443" for https); empty when unknown
  std::string chemin;
  bool identifiants = false;  // user information before the host ("nom:mot@hote")
};
std::optional<UrlAnalysee> analyser_url(const std::string& url);

// An override that must stay on this computer: true only for the scheme given and a host that is
// exactly 127.0.0.1 or localhost ("http://127.0.0.1.example.net" is refused).
bool url_boucle_locale(const std::string& url, const std::string& schema_exige);

}  // namespace qel
