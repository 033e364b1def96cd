#include "rapport/nettoyage.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include <pwd.h>
#include <sys/mman.h>
#include <unistd.h>

#include "config/config.h"
#include "lib/secrets_retenus.h"
#include "lib/texte.h"

namespace qel::rapport {

namespace {

constexpr size_t AUCUNE = std::string_view::npos;
constexpr Plage RIEN{AUCUNE, AUCUNE};

bool ascii_mot(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool non_ascii(char c) { return static_cast<unsigned char>(c) >= 0x80; }
bool hexadecimal(char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }

#define W QEL_W_CLASSE
#define B QEL_B_UNICODE
#define B_AVANT QEL_B_AVANT_MOT
#define B_APRES QEL_B_APRES_MOT
#define BLANC R"(\p{White_Space})"
#define NON_BLANC R"(\P{White_Space})"
// The gateway's own API_SERVER_KEY and any other *_KEY, passphrases and the short "pwd" are secrets too.
#define NOM_SECRET "(?:API[_-]?KEY|_KEY|TOKEN|SECRET|PASSWORD|PASSWD|PASSPHRASE|PWD|MOT[_ ]DE[_ ]PASSE)"
// A JSON key naming a secret, quotes included: the same words, camelCase spellings ("apiKey") through case
// folding, and our own "cle" alone (not every key that holds those letters).
// What an earlier step already put in place of a secret (the known secrets go first, word for word): a rule that
// reads an assignment's value must not take it for the value, and cut it into a second placeholder.
#define DEJA_RETIRE                                                                                                 \
  "(?!<(?:secret retiré|retiré|clé retirée|jeton retiré|valeur retirée|clé privée retirée|e-mail retiré|" \
  "utilisateur)>)"
#define CLE_JSON_SECRET                                                                                  \
  "\x22(?:[A-Za-z0-9_-]*(?:API[_-]?KEY|_KEY|TOKEN|SECRET|PASSWORD|PASSWD|PASSPHRASE|PWD)[A-Za-z0-9_-]*|" \
  "CL[EÉ](?:[_-][A-Za-z0-9_-]*)?)\x22"

// Where each rule may match. The engine would try most rules at nearly every character of a log (their first
// character is a common letter, or any word character), which is what made cleaning slow; these literal
// searches name the few places worth an attempt. Each may name too many places, never too few: a match
// always holds what it looks for.

// Rule 1: a secret's name. The assignment starts at the beginning of the name's run of word characters, which
// are ASCII there, or the non-ASCII letters that fold to them under case folding (ſ, K): any non-ASCII byte is
// taken, which only costs attempts.
Plage reperer_affectation(std::string_view t, size_t depuis) {
  static const Motif nom("(?i)" NOM_SECRET);
  auto cle = nom.chercher(t, depuis);
  if (!cle) return {depuis, t.size()};  // no search: every position is tried
  if (*cle == AUCUNE) return RIEN;
  size_t debut = *cle;
  while (debut > depuis && (ascii_mot(t[debut - 1]) || non_ascii(t[debut - 1]))) --debut;
  return {debut, *cle + 1};
}

// A password on sshpass's command line: the tool's name.
Plage reperer_sshpass(std::string_view t, size_t depuis) {
  const size_t n = t.find("sshpass", depuis);
  return n == AUCUNE ? RIEN : Plage{n, n + 1};
}

// Rule 2: "sk-", "pk-" or "rk-"; "k-" is rarer than their first letters.
Plage reperer_cle_fournisseur(std::string_view t, size_t depuis) {
  for (size_t k = depuis + 1; (k = t.find("k-", k)) != AUCUNE; ++k)
    if (const char c = t[k - 1]; c == 's' || c == 'p' || c == 'r') return {k - 1, k};
  return RIEN;
}

// Rule 7: the start of a run of 32 hexadecimal digits or more. A window of 32 bytes whose last byte is no
// digit holds no such start, so most of a text is passed 32 bytes at a time.
Plage reperer_hexadecimal(std::string_view t, size_t depuis) {
  constexpr size_t MIN = 32;
  for (size_t i = depuis; i + MIN <= t.size();) {
    if (!hexadecimal(t[i + MIN - 1])) {
      i += MIN;
      continue;
    }
    size_t debut = i + MIN - 1, fin = i + MIN;
    while (debut > i && hexadecimal(t[debut - 1])) --debut;
    while (fin < t.size() && hexadecimal(t[fin])) ++fin;
    // Inside a run that began before `depuis`, every position follows a word character.
    const bool depuis_le_debut = debut > depuis || depuis == 0 || !hexadecimal(t[depuis - 1]);
    if (fin - debut >= MIN && depuis_le_debut) return {debut, debut + 1};
    i = fin;
  }
  return RIEN;
}

// Rule 8: the "@", and before it the run of characters a local part may hold (ASCII word characters, ".",
// "+", "-", and any non-ASCII character).
Plage reperer_adresse(std::string_view t, size_t depuis) {
  for (size_t a = depuis; (a = t.find('@', a)) != AUCUNE; ++a) {
    size_t debut = a;
    while (debut > depuis && (ascii_mot(t[debut - 1]) || non_ascii(t[debut - 1]) || t[debut - 1] == '.' ||
                              t[debut - 1] == '+' || t[debut - 1] == '-'))
      --debut;
    if (debut < a) return {debut, a};
  }
  return RIEN;
}

// The user part of an address: each "@", and before it the run of characters up to the ASCII white space or
// quote before it (a match may start after a "=" or a "(" inside that run, and its password may hold them).
Plage reperer_identifiants(std::string_view t, size_t depuis) {
  for (size_t a = depuis; (a = t.find('@', a)) != AUCUNE; ++a) {
    size_t debut = a;
    constexpr std::string_view bords = " \t\n\r\f\v\"'";
    while (debut > depuis && bords.find(t[debut - 1]) == AUCUNE) --debut;
    if (debut < a) return {debut, a};
  }
  return RIEN;
}

// Rule 10: ":\", after the drive letter (which may be K or ſ under case folding).
Plage reperer_profil_windows(std::string_view t, size_t depuis) {
  for (size_t d = depuis; (d = t.find(":\\", d)) != AUCUNE; ++d) {
    if (d == 0) continue;
    size_t lettre = d - 1;
    while (lettre > 0 && suite_utf8(t[lettre])) --lettre;
    if (lettre >= depuis) return {lettre, d};
  }
  return RIEN;
}

// A word boundary before a character that is always a word character is "no word character before", and the
// reverse after one: the same matches, for a fraction of the look-arounds.
const Motif& motif(int i) {
  static const std::array<Motif, NOMBRE_REGLES> motifs{
      // Private keys in PEM form, their whole body (to the end of the text when it was cut before the end).
      Motif("(?s)-----BEGIN [A-Z0-9 ]*PRIVATE KEY-----.*?(?:-----END [A-Z0-9 ]*PRIVATE KEY-----|\\z)"),
      // 1. Assignments of secrets: the name (and one word that qualifies it: "mot de passe SSH :") and its
      // separator stay.
      Motif("(?i)" B_AVANT "([A-Z0-9_]*" NOM_SECRET "[A-Z0-9_]*(?:" BLANC "+[A-Z0-9]{2,12})?" BLANC "*[=:]" BLANC
            "*)" DEJA_RETIRE NON_BLANC "+",
            reperer_affectation),
      // A password given to sshpass on its command line, quoted or not: the command and its options stay.
      Motif(B_AVANT "(sshpass(?:" BLANC "+-[A-Za-oq-z]+)*" BLANC "+-p" BLANC "*)" DEJA_RETIRE
                    "(?:'[^']*'|\x22[^\x22]*\x22|" NON_BLANC "+)",
            reperer_sshpass),
      // 2. Secret, publishable and restricted keys of model providers and payment services.
      Motif(B_AVANT "(?:sk|pk|rk)-[A-Za-z0-9_-]{12,}", reperer_cle_fournisseur),
      // 3. Google API keys.
      Motif(B_AVANT "AIza[0-9A-Za-z_-]{20,}"),
      // 4. AWS access key identifiers.
      Motif(B_AVANT "AKIA[0-9A-Z]{16}" B_APRES),
      // 5. GitHub tokens (personal, OAuth, server-to-server, user-to-server, fine-grained) and Slack tokens
      // (bot, user, app-level, refresh).
      Motif(B_AVANT "(?:ghp|gho|ghs|ghu|github_pat|xox[abpr])[-_][A-Za-z0-9_-]{10,}"),
      // Other providers' keys and tokens: xAI, Groq, Hugging Face, GitLab, and the live and test keys of
      // payment services.
      Motif(B_AVANT "(?:xai-|gsk_|hf_|glpat-|[spr]k_(?:live|test)_)[A-Za-z0-9_-]{10,}"),
      // 6. Bearer tokens.
      Motif("(?i)" B_AVANT "(bearer" BLANC "+)[A-Za-z0-9._~+/\\-]{12,}=*"),
      // Basic credentials of an Authorization header (a user and a password in base64).
      Motif("(?i)" B_AVANT "((?:proxy-)?authorization" BLANC "*[:=]" BLANC "*basic" BLANC "+)[A-Za-z0-9._~+/-]+=*"),
      // JSON web tokens: a header and a payload that are JSON objects in base64url ("eyJ"), and a signature.
      Motif(B_AVANT "eyJ[A-Za-z0-9_-]{4,}\\.eyJ[A-Za-z0-9_-]{4,}\\.[A-Za-z0-9_-]*"),
      // The same names as rule 1 as JSON keys, with a string value (escapes included): the key, the colon and
      // the quotes stay.
      Motif("(?i)(" CLE_JSON_SECRET BLANC "*:" BLANC "*\\x22)(?:[^\\x22\\\\]|\\\\.)*\\x22"),
      // 7. Hexadecimal values of 32 digits or more.
      Motif(B_AVANT "[0-9a-fA-F]{32,}" B_APRES, reperer_hexadecimal),
      // A password in the user part of an address (scheme://user:password@host, or without the scheme): to the
      // last "@" before the host, so that a password holding "@", ":" or other punctuation goes whole.
      Motif("(?<![^" BLANC "\\x22'(<=])((?:[A-Za-z][A-Za-z0-9+.-]*://)?[A-Za-z0-9._~%-]+:)[^" BLANC
            "/\\x22']+(?=@[^" BLANC "/@\\x22']+(?:[/" BLANC "\\x22'?#]|$))",
            reperer_identifiants),
      // 8. E-mail addresses (the first and last characters may be punctuation: a full boundary on both sides).
      Motif(B "[" W ".+-]+@[" W "-]+(?:\\.[" W "-]+)+" B, reperer_adresse),
      // 9. User names in Unix and macOS home paths.
      Motif("(/home/|/Users/)[^/" BLANC "\\x22']+"),
      // 10. User names in Windows profile paths.
      Motif("(?i)([A-Z]:\\\\Users\\\\)[^\\\\" BLANC "\\x22']+", reperer_profil_windows),
  };
  return motifs[static_cast<size_t>(i)];
}

#undef W
#undef B
#undef B_AVANT
#undef B_APRES
#undef BLANC
#undef NON_BLANC
#undef NOM_SECRET
#undef CLE_JSON_SECRET
#undef DEJA_RETIRE

// Room for at least `taille` bytes in a working buffer. The first write to each page of a fresh buffer is a
// page fault, and over large texts those faults cost more than the cleaning itself (several seconds per
// 100 MB in a virtual machine): a cleaning uses two buffers in all, and asks huge pages for large ones.
void reserver(std::string& tampon, size_t taille) {
  if (tampon.capacity() >= taille) return;
  tampon.reserve(taille);
  constexpr size_t GRAND = size_t{8} << 20;
  if (taille < GRAND) return;
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto debut = (reinterpret_cast<uintptr_t>(tampon.data()) + page - 1) & ~(page - 1);
  const auto fin = (reinterpret_cast<uintptr_t>(tampon.data()) + tampon.capacity()) & ~(page - 1);
  // Advice only: without huge pages the buffer works the same.
  if (fin > debut) madvise(reinterpret_cast<void*>(debut), fin - debut, MADV_HUGEPAGE);
}

// Every occurrence of `cherche`, left to right without overlaps, replaced by `par` into `sortie`; false (and
// `sortie` untouched) when there is none.
bool remplacer_tout(std::string_view texte, std::string_view cherche, std::string_view par, std::string& sortie) {
  if (cherche.empty()) return false;
  bool change = false;
  size_t copie = 0;
  while (const void* p = memmem(texte.data() + copie, texte.size() - copie, cherche.data(), cherche.size())) {
    const size_t pos = static_cast<size_t>(static_cast<const char*>(p) - texte.data());
    if (!change) {
      sortie.clear();
      reserver(sortie, texte.size());
      change = true;
    }
    sortie.append(texte.substr(copie, pos - copie));
    sortie.append(par);
    copie = pos + cherche.size();
  }
  if (change) sortie.append(texte.substr(copie));
  return change;
}

// The e-mail rule tries every start of a run of address characters and reads on to the next "@": over one
// long unbroken run that is quadratic (seconds for 120 kB), yet no match limit sees it, each attempt being
// short. A run without white space that long and holding an "@" is no address anyone wrote: it goes whole.
constexpr size_t JETON_ADRESSE_MAX = 8192;

// Into `sortie`, false when no run is that long.
bool sans_jetons_adresse_geants(std::string_view texte, std::string& sortie) {
  // Runs are cut at ASCII white space; a longer run only makes the bound stricter.
  constexpr std::string_view blancs = " \t\n\r\f\v";
  bool change = false;
  size_t copie = 0;
  for (size_t a = 0; (a = texte.find('@', a)) != AUCUNE;) {
    const size_t avant = texte.find_last_of(blancs, a);
    const size_t debut = avant == AUCUNE ? 0 : avant + 1;
    const size_t fin = std::min(texte.find_first_of(blancs, a), texte.size());
    if (fin - debut > JETON_ADRESSE_MAX) {
      if (!change) {
        sortie.clear();
        reserver(sortie, texte.size());
        change = true;
      }
      sortie.append(texte.substr(copie, debut - copie));
      sortie.append(TEXTE_NON_NETTOYE);
      copie = fin;
    }
    a = fin;
  }
  if (change) sortie.append(texte.substr(copie));
  return change;
}

// The ten rules over `texte`, each pass writing into the other buffer: two buffers for the whole cleaning,
// and none copied when a rule finds nothing.
// The rule of e-mail addresses, which a contact keeps.
constexpr size_t REGLE_ADRESSES = 14;

Vide appliquer_regles(std::string& texte, std::string& autre, bool garder_adresses = false) {
  size_t numero = 0;
  for (const RegleNettoyage& r : motifs_nettoyage()) {
    if (garder_adresses && numero == REGLE_ADRESSES) {
      ++numero;
      continue;
    }
    if (numero++ == REGLE_JETONS_GEANTS && sans_jetons_adresse_geants(texte, autre)) texte.swap(autre);
    QEL_ESSAYER(change, r.motif.remplacer_dans(texte, r.remplacement, autre));
    if (change) texte.swap(autre);
  }
  return {};
}

bool lettre_ou_chiffre(char c) { return ascii_mot(c) || non_ascii(c); }

// Every occurrence of `nom` that is a whole word (no letter, digit or non-ASCII byte on either side).
bool remplacer_mots(std::string_view texte, std::string_view nom, std::string_view par, std::string& sortie) {
  bool change = false;
  size_t copie = 0;
  for (size_t pos = 0; (pos = texte.find(nom, pos)) != AUCUNE;) {
    const size_t fin = pos + nom.size();
    if ((pos > 0 && lettre_ou_chiffre(texte[pos - 1])) || (fin < texte.size() && lettre_ou_chiffre(texte[fin]))) {
      ++pos;
      continue;
    }
    if (!change) {
      sortie.clear();
      reserver(sortie, texte.size());
      change = true;
    }
    sortie.append(texte.substr(copie, pos - copie));
    sortie.append(par);
    copie = pos = fin;
  }
  if (change) sortie.append(texte.substr(copie));
  return change;
}

// The known secrets, longest first, so that one held inside another goes with it.
void retirer_secrets(std::string& texte, const SecretsConnus& secrets, std::string& autre) {
  auto trier = [](std::vector<std::string> v) {
    std::sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    return v;
  };
  for (const std::string& v : trier(secrets.valeurs)) {
    const std::string s = texte_avec_remplacement(v);
    if (s.size() >= TAILLE_MIN_SECRET_RETENU && remplacer_tout(texte, s, "<secret retiré>", autre)) texte.swap(autre);
  }
  for (const std::string& n : trier(secrets.noms)) {
    const std::string s = texte_avec_remplacement(n);
    if (s.size() >= 3 && remplacer_mots(texte, s, "<utilisateur>", autre)) texte.swap(autre);
  }
}

// The text as valid UTF-8, the user's home folder written "~", the known secrets removed, and room in both
// buffers for what the rules add.
std::string preparer(std::string_view brut, const std::filesystem::path& home, const SecretsConnus& secrets,
                     std::string& autre) {
  const size_t place = brut.size() + brut.size() / 8 + 64;
  std::string texte;
  reserver(texte, place);
  reserver(autre, place);
  ajouter_avec_remplacement(texte, brut);
  const std::string h = texte_avec_remplacement(home.native());
  if (h.size() < 4) {
    retirer_secrets(texte, secrets, autre);
    return texte;
  }
  std::array<std::string, 3> graphies{h, h, h};
  for (char& c : graphies[1])
    if (c == '\\') c = '/';
  for (char& c : graphies[2])
    if (c == '/') c = '\\';
  // A spelling equal to an earlier one finds nothing left, unless a "~" put in could complete a new one.
  const bool tilde = h.find('~') != std::string::npos;
  for (size_t i = 0; i < graphies.size(); ++i) {
    if (!tilde && std::find(graphies.begin(), graphies.begin() + i, graphies[i]) != graphies.begin() + i) continue;
    if (remplacer_tout(texte, graphies[i], "~", autre)) texte.swap(autre);
  }
  retirer_secrets(texte, secrets, autre);
  return texte;
}

}  // namespace

std::span<const RegleNettoyage> motifs_nettoyage() {
  static const std::array<RegleNettoyage, NOMBRE_REGLES> regles{{
      {motif(0), "<clé privée retirée>"},
      {motif(1), "${1}<retiré>"},
      {motif(2), "${1}<retiré>"},
      {motif(3), "<clé retirée>"},
      {motif(4), "<clé retirée>"},
      {motif(5), "<clé retirée>"},
      {motif(6), "<jeton retiré>"},
      {motif(7), "<clé retirée>"},
      {motif(8), "${1}<jeton retiré>"},
      {motif(9), "${1}<jeton retiré>"},
      {motif(10), "<jeton retiré>"},
      {motif(11), "${1}<retiré>\""},
      {motif(12), "<valeur retirée>"},
      {motif(13), "${1}<retiré>"},
      {motif(14), "<e-mail retiré>"},
      {motif(15), "${1}<utilisateur>"},
      {motif(16), "${1}<utilisateur>"},
  }};
  return regles;
}

SecretsConnus secrets_connus(const std::filesystem::path& qel_home) {
  SecretsConnus s;
  static const Motif nom_secret("(?i)(?:KEY|TOKEN|SECRET|PASSWORD|PASSWD|PASSPHRASE|PWD|MOT[_ ]DE[_ ]PASSE)");
  for (const auto& [nom, valeur] : config::lire_env(qel_home)) {
    auto trouve = nom_secret.chercher(nom, 0);
    if (trouve && *trouve != AUCUNE && valeur.size() >= TAILLE_MIN_SECRET_RETENU) s.valeurs.push_back(valeur);
  }
  for (std::string& v : secrets_retenus()) s.valeurs.push_back(std::move(v));
  if (const passwd* pw = ::getpwuid(::getuid())) {
    if (pw->pw_name) s.noms.emplace_back(pw->pw_name);
    // The full name, the first field of the comment.
    if (pw->pw_gecos) {
      std::string complet = pw->pw_gecos;
      complet = complet.substr(0, complet.find(','));
      if (!rogner_unicode(complet).empty()) s.noms.emplace_back(rogner_unicode(complet));
    }
  }
  if (const char* u = std::getenv("USER"); u && *u) s.noms.emplace_back(u);
  return s;
}

std::string nettoyer(std::string_view brut, const std::filesystem::path& home, const SecretsConnus& secrets) {
  std::string autre;
  std::string texte = preparer(brut, home, secrets, autre);
  if (appliquer_regles(texte, autre)) return texte;

  // The whole text did not clean (a pathological token): clean it line by line, so that one bad line costs
  // only itself. An assignment at the end of a line then no longer takes the next line's first word.
  texte = preparer(brut, home, secrets, autre);
  std::string sortie, ligne;
  size_t debut = 0;
  while (debut <= texte.size()) {
    size_t fin = texte.find('\n', debut);
    if (fin == std::string::npos) fin = texte.size();
    ligne.assign(texte, debut, fin - debut);
    sortie += appliquer_regles(ligne, autre) ? std::string_view(ligne) : TEXTE_NON_NETTOYE;
    if (fin == texte.size()) break;
    sortie += '\n';
    debut = fin + 1;
  }
  return sortie;
}

std::string nettoyer_contact(std::string_view brut, const SecretsConnus& secrets) {
  std::string autre;
  std::string texte = texte_avec_remplacement(brut);
  // The user's own names are what a contact is made of: only the secrets go.
  retirer_secrets(texte, SecretsConnus{secrets.valeurs, {}}, autre);
  if (appliquer_regles(texte, autre, true)) return texte;
  return std::string(TEXTE_NON_NETTOYE);
}

}  // namespace qel::rapport
