/*
 * Rewrites the text of a .env so that it sets the four API variables, working purely on strings:
 * reading and writing the file is left to the caller. Lines are copied in order, matching
 * assignments are replaced in place, and variables not met are appended at the end.
 */
#include <array>
#include <string>

#include "config/config.h"
#include "passerelle/passerelle.h"

namespace qel::passerelle {

namespace {

constexpr std::array<std::string_view, 4> VARIABLES_API = {"API_SERVER_ENABLED", "API_SERVER_HOST", "API_SERVER_KEY",
                                                           "API_SERVER_PORT"};

bool caractere_nu(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         std::string_view("-_./:@+,").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

std::string citer_valeur_env(std::string_view valeur) {
  // An empty value stays bare, since the loop finds nothing to refuse.
  bool nu = true;
  for (unsigned char c : valeur) nu = nu && caractere_nu(c);
  if (nu) return std::string(valeur);
  std::string s = "\"";
  // Only backslash and double quote are escaped: a"b becomes "a\"b".
  for (char c : valeur) {
    if (c == '\\')
      s += "\\\\";
    else if (c == '"')
      s += "\\\"";
    else
      s += c;
  }
  return s + "\"";
}

std::string reecrire_env(std::string_view ancien, const ApiLocale& api) {
  // Same order as VARIABLES_API, since both are read with one index; the host is fixed, whatever
  // api.hote holds.
  const std::array<std::string, 4> valeurs = {"true", "127.0.0.1", citer_valeur_env(api.cle.value_or("")),
                                              std::to_string(api.port)};
  std::array<bool, 4> ecrite{};
  std::string sortie;
  auto ligne_api = [&](size_t i) { return std::string(VARIABLES_API[i]) + "=" + valeurs[i]; };

  size_t debut = 0;
  while (debut < ancien.size()) {
    size_t fin = ancien.find('\n', debut);
    std::string_view ligne = ancien.substr(debut, fin == std::string_view::npos ? std::string_view::npos : fin - debut);
    if (fin != std::string_view::npos && ligne.ends_with('\r')) ligne.remove_suffix(1);
    debut = fin == std::string_view::npos ? ancien.size() : fin + 1;

    std::string remplacement(ligne);
    if (auto paire = config::lire_ligne_env(ligne)) {
      for (size_t i = 0; i < VARIABLES_API.size(); ++i) {
        // Every line that sets one of them, not only the first: readers take the last one.
        if (paire->first == VARIABLES_API[i]) {
          remplacement = ligne_api(i);
          ecrite[i] = true;
        }
      }
    }
    // The newline is added even after a last line that had none, so an appended variable never
    // joins it.
    sortie += remplacement;
    sortie += '\n';
  }
  for (size_t i = 0; i < VARIABLES_API.size(); ++i)
    if (!ecrite[i]) sortie += ligne_api(i) + "\n";
  return sortie;
}

}  // namespace qel::passerelle
