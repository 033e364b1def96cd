#include "rapport/nettoyage.h"

#include <array>

#include "lib/texte.h"

namespace qel::rapport {

namespace {

#define W QEL_W_CLASSE
#define B QEL_B_UNICODE
#define B_AVANT QEL_B_AVANT_MOT
#define B_APRES QEL_B_APRES_MOT
#define BLANC R"(\p{White_Space})"
#define NON_BLANC R"(\P{White_Space})"

// A word boundary before a character that is always a word character is "no word character before", and the
// reverse after one: the same matches, for a fraction of the look-arounds.
const Motif& motif(int i) {
  static const std::array<Motif, 10> motifs{
      // 1. Assignments of secrets: the name and its separator stay.
      Motif("(?i)" B_AVANT "([A-Z0-9_]*(?:API[_-]?KEY|TOKEN|SECRET|PASSWORD|PASSWD|MOT[_ ]DE[_ ]PASSE)[A-Z0-9_]*" BLANC
            "*[=:]" BLANC "*)" NON_BLANC "+"),
      // 2. Secret, publishable and restricted keys of model providers and payment services.
      Motif(B_AVANT "(?:sk|pk|rk)-[A-Za-z0-9_-]{12,}"),
      // 3. Google API keys.
      Motif(B_AVANT "AIza[0-9A-Za-z_-]{20,}"),
      // 4. AWS access key identifiers.
      Motif(B_AVANT "AKIA[0-9A-Z]{16}" B_APRES),
      // 5. GitHub tokens (personal, OAuth, server-to-server, user-to-server, fine-grained) and Slack tokens
      // (bot, user, app-level, refresh).
      Motif(B_AVANT "(?:ghp|gho|ghs|ghu|github_pat|xox[abpr])[-_][A-Za-z0-9_-]{10,}"),
      // 6. Bearer tokens.
      Motif("(?i)" B_AVANT "(bearer" BLANC "+)[A-Za-z0-9._~+/\\-]{12,}=*"),
      // 7. Hexadecimal values of 32 digits or more.
      Motif(B_AVANT "[0-9a-fA-F]{32,}" B_APRES),
      // 8. E-mail addresses (the first and last characters may be punctuation: a full boundary on both sides).
      Motif(B "[" W ".+-]+@[" W "-]+(?:\\.[" W "-]+)+" B),
      // 9. User names in Unix and macOS home paths.
      Motif("(/home/|/Users/)[^/" BLANC "\\x22']+"),
      // 10. User names in Windows profile paths.
      Motif("(?i)([A-Z]:\\\\Users\\\\)[^\\\\" BLANC "\\x22']+"),
  };
  return motifs[static_cast<size_t>(i)];
}

#undef W
#undef B
#undef B_AVANT
#undef B_APRES
#undef BLANC
#undef NON_BLANC

void remplacer_tout(std::string& texte, std::string_view cherche, std::string_view par) {
  if (cherche.empty()) return;
  std::string sortie;
  size_t debut = 0;
  for (size_t pos; (pos = texte.find(cherche, debut)) != std::string::npos; debut = pos + cherche.size()) {
    sortie.append(texte, debut, pos - debut);
    sortie.append(par);
  }
  if (debut == 0) return;
  sortie.append(texte, debut, std::string::npos);
  texte = std::move(sortie);
}

// The e-mail rule tries every start of a run of address characters and reads on to the next "@": over one
// long unbroken run that is quadratic (seconds for 120 kB), yet no match limit sees it, each attempt being
// short. A run without white space that long and holding an "@" is no address anyone wrote: it goes whole.
constexpr size_t JETON_ADRESSE_MAX = 8192;

std::string sans_jetons_adresse_geants(std::string texte) {
  std::string sortie;
  size_t debut = 0, copie = 0;
  while (debut < texte.size()) {
    // Runs are cut at ASCII white space; a longer run only makes the bound stricter.
    size_t fin = texte.find_first_of(" \t\n\r\f\v", debut);
    if (fin == std::string::npos) fin = texte.size();
    if (fin - debut > JETON_ADRESSE_MAX &&
        std::string_view(texte).substr(debut, fin - debut).find('@') != std::string_view::npos) {
      sortie.append(texte, copie, debut - copie);
      sortie.append(TEXTE_NON_NETTOYE);
      copie = fin;
    }
    debut = fin + 1;
  }
  if (copie == 0) return texte;
  sortie.append(texte, copie, std::string::npos);
  return sortie;
}

Resultat<std::string> appliquer_regles(std::string texte) {
  int numero = 0;
  for (const RegleNettoyage& r : motifs_nettoyage()) {
    if (++numero == 8) texte = sans_jetons_adresse_geants(std::move(texte));
    auto propre = r.motif.remplacer(texte, r.remplacement);
    if (!propre) return std::move(propre).erreur();
    texte = std::move(*propre);
  }
  return texte;
}

}  // namespace

std::span<const RegleNettoyage> motifs_nettoyage() {
  static const std::array<RegleNettoyage, 10> regles{{
      {motif(0), "${1}<retiré>"},
      {motif(1), "<clé retirée>"},
      {motif(2), "<clé retirée>"},
      {motif(3), "<clé retirée>"},
      {motif(4), "<jeton retiré>"},
      {motif(5), "${1}<jeton retiré>"},
      {motif(6), "<valeur retirée>"},
      {motif(7), "<e-mail retiré>"},
      {motif(8), "${1}<utilisateur>"},
      {motif(9), "${1}<utilisateur>"},
  }};
  return regles;
}

std::string nettoyer(std::string_view brut, const std::filesystem::path& home) {
  std::string texte = texte_avec_remplacement(brut);
  const std::string h = texte_avec_remplacement(home.native());
  if (h.size() >= 4) {
    std::string barres = h, contre = h;
    for (char& c : barres)
      if (c == '\\') c = '/';
    for (char& c : contre)
      if (c == '/') c = '\\';
    for (const std::string& graphie : {h, barres, contre}) remplacer_tout(texte, graphie, "~");
  }
  if (auto propre = appliquer_regles(texte)) return std::move(*propre);

  // The whole text did not clean (a pathological token): clean it line by line, so that one bad line costs
  // only itself. An assignment at the end of a line then no longer takes the next line's first word.
  std::string sortie;
  size_t debut = 0;
  while (debut <= texte.size()) {
    size_t fin = texte.find('\n', debut);
    if (fin == std::string::npos) fin = texte.size();
    auto ligne = appliquer_regles(texte.substr(debut, fin - debut));
    sortie += ligne ? std::string_view(*ligne) : TEXTE_NON_NETTOYE;
    if (fin == texte.size()) break;
    sortie += '\n';
    debut = fin + 1;
  }
  return sortie;
}

}  // namespace qel::rapport
