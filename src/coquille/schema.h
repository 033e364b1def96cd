#pragma once
// The application's own URI scheme: the embedded web files, served under the page's security policy.
#include <webkit2/webkit2.h>

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qel::coquille {

inline constexpr const char* SCHEMA_APP = "app";
inline constexpr const char* HOTE_APP = "localhost";
inline constexpr const char* ORIGINE_APP = "app://localhost";

struct ReponseActif {
  int statut = 200;
  std::string corps;
  std::vector<std::pair<std::string, std::string>> entetes;  // Content-Type first
};

// The answer for one request: the file of the embedded table (decompressed), with its type and, for HTML,
// the security policy; 404 for anything else, 405 for a method other than GET or HEAD.
ReponseActif servir_actif(std::string_view hote, std::string_view chemin, std::string_view methode,
                          const std::string& csp);

// Whether an address designates a page of our own scheme.
bool adresse_app(std::string_view uri);

// `retard_page` holds the HTML answers back (test runs only, to see the window before the page paints).
void enregistrer_schema_app(WebKitWebContext* contexte, std::string csp,
                            std::chrono::milliseconds retard_page = std::chrono::milliseconds(0));

}  // namespace qel::coquille
