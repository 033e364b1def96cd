#include "rapport/nettoyage.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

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
// The gateway's own API_SERVER_KEY and any other *_KEY or camelCase *Key (AccountKey, privateKey), passphrases,
// a *_PASS of a .env and the short "pwd" are secrets too.
#define NOM_SECRET                                                                                       \
  "(?:API[_-]?KEY|_KEY|(?-i:[a-z0-9]Key)|TOKEN|SECRET|PASSWORD|PASSWD|PASSPHRASE|PWD|_PASS(?![A-Z0-9])|" \
  "MOT[_ ]DE[_ ]PASSE)"
// What the search in front of rule 1 looks for: the same names, the camelCase key by its "Key" alone (the run of
// word characters before it is walked back anyway), so that the engine's first-character search stays narrow.
#define NOM_SECRET_REPERE                                                                        \
  "(?:API[_-]?KEY|_KEY|(?-i:Key)|TOKEN|SECRET|PASSWORD|PASSWD|PASSPHRASE|PWD|_PASS(?![A-Z0-9])|" \
  "MOT[_ ]DE[_ ]PASSE)"
// A JSON (or Python) key naming a secret, between the same quotes: the same words and credentials, camelCase
// spellings ("apiKey") through case folding, and alone our own "cle" and the "auth" of registry credentials (not
// every key that holds those letters).
// What an earlier step already put in place of a secret (the known secrets go first, word for word): a rule that
// reads an assignment's value must not take it for the value, and cut it into a second placeholder.
#define DEJA_RETIRE                                                                                                 \
  "(?!<(?:secret retiré|retiré|clé retirée|jeton retiré|valeur retirée|clé privée retirée|e-mail retiré|" \
  "utilisateur)>)"
#define CLE_JSON_SECRET                                                                                       \
  "(?:[A-Za-z0-9_-]*(?:API[_-]?KEY|_KEY|(?-i:[a-z0-9]Key)|TOKEN|SECRET|PASSWORD|PASSWD|PASSPHRASE|PWD|_PASS|" \
  "CREDENTIAL)[A-Za-z0-9_-]*|CL[EÉ](?:[_-][A-Za-z0-9_-]*)?|AUTH)"
// A value taken whole: between double quotes (escapes included) or single quotes, to the closing quote or the end
// of the line, spaces and all; otherwise up to the next white space.
#define VALEUR "(?:\\x22(?:[^\\x22\\\\\\r\\n]|\\\\.)*\\x22?|'[^'\\r\\n]*'?|" NON_BLANC "+)"
// The value of a header, to the end of its line or the quote that closes it; a quoted auth-param inside
// (realm="x") goes with it.
#define VALEUR_ENTETE "(?:=[\\x22'][^\\r\\n\\x22']*[\\x22']?|[^\\r\\n\\x22'])+"
// The words of a command line before one of its options, on the same line.
#define MOTS_AVANT_OPTION "(?:[ \\t]+" NON_BLANC "+){0,16}?[ \\t]+"
// curl's options for a user and its password, the value glued, after "=" or after spaces.
#define OPTION_UTILISATEUR "(?:-u|-U|--user|--proxy-user)(?:[ \\t]*|=)"

// Where each rule may match. The engine would try most rules at nearly every character of a log (their first
// character is a common letter, or any word character), which is what made cleaning slow; these literal
// searches name the few places worth an attempt. Each may name too many places, never too few: a match
// always holds what it looks for.

// The stretch from `recul` bytes before the first match of `m` to just after its start.
Plage autour_de(const Motif& m, std::string_view t, size_t depuis, size_t recul) {
  auto trouve = m.chercher(t, depuis);
  if (!trouve) return {depuis, t.size()};  // no search: every position is tried
  if (*trouve == AUCUNE) return RIEN;
  return {*trouve > depuis + recul ? *trouve - recul : depuis, *trouve + 1};
}

// The same for a literal, case-sensitive.
Plage autour_du_litteral(std::string_view t, size_t depuis, std::string_view litteral, size_t recul) {
  const size_t n = t.find(litteral, depuis);
  if (n == AUCUNE) return RIEN;
  return {n > depuis + recul ? n - recul : depuis, n + 1};
}

// Rule 1: a secret's name. The assignment starts at the beginning of the name's run of word characters, which
// are ASCII there, or the non-ASCII letters that fold to them under case folding (ſ, K): any non-ASCII byte is
// taken, which only costs attempts.
Plage reperer_affectation(std::string_view t, size_t depuis) {
  static const Motif nom("(?i)" NOM_SECRET_REPERE);
  auto cle = nom.chercher(t, depuis);
  if (!cle) return {depuis, t.size()};  // no search: every position is tried
  if (*cle == AUCUNE) return RIEN;
  size_t debut = *cle;
  while (debut > depuis && (ascii_mot(t[debut - 1]) || non_ascii(t[debut - 1]))) --debut;
  return {debut, *cle + 1};
}

// Passwords on command lines: the command's name (sshpass, the database, transfer and cache clients), found by
// the engine in one pass rather than one search per name.
Plage reperer_commande(std::string_view t, size_t depuis) {
  static const Motif nom("(?:sshpass|mysql|mariadb|curl|redis-cli)");
  return autour_de(nom, t, depuis, 0);
}

// A long option: its two hyphens.
Plage reperer_option_longue(std::string_view t, size_t depuis) { return autour_du_litteral(t, depuis, "--", 0); }

// The header of a private key: "BEGIN", after four or five hyphens (and a space), or the first line of a PuTTY key.
Plage reperer_cle_privee(std::string_view t, size_t depuis) { return autour_du_litteral(t, depuis, "BEGIN", 6); }
Plage reperer_cle_putty(std::string_view t, size_t depuis) {
  return autour_du_litteral(t, depuis, "PuTTY-User-Key-File-", 0);
}

// A webhook's address: its "://", after "http" or "https" in any case (six bytes when its "s" is a long s).
Plage reperer_webhook(std::string_view t, size_t depuis) { return autour_du_litteral(t, depuis, "://", 6); }

// Authorization headers and cookies, in any case, and the "Proxy-" or "Set-" before them (the "S" may be a long s).
// "authorization" by its "z", rare in logs: no letter of the word has another case than its ASCII one.
Plage reperer_autorisation(std::string_view t, size_t depuis) {
  constexpr std::string_view mot = "authorization";
  constexpr size_t z = 7;
  // The next "z" and the next "Z", each searched once: timestamps hold many of the one, text few of the other.
  size_t minuscule = t.find('z', depuis + z), majuscule = t.find('Z', depuis + z);
  while (true) {
    const size_t p = std::min(minuscule, majuscule);
    if (p == AUCUNE || p + mot.size() - z > t.size()) return RIEN;
    const size_t debut = p - z;
    size_t i = 0;
    while (i < mot.size() && (t[debut + i] | 0x20) == mot[i]) ++i;
    if (i == mot.size()) return {debut > depuis + 6 ? debut - 6 : depuis, debut + 1};
    (p == minuscule ? minuscule : majuscule) = t.find(t[p], p + 1);
  }
}
Plage reperer_cookie(std::string_view t, size_t depuis) {
  static const Motif nom("(?i)cookie");
  return autour_de(nom, t, depuis, 5);
}

// A signature of a shared access address: "sig=" in any case (the "s" may be a long s), after "?", "&" or ";".
// Found by its "=", rarer than its letters.
Plage reperer_signature(std::string_view t, size_t depuis) {
  auto separateur = [&](size_t s) { return s > 0 && (t[s - 1] == '?' || t[s - 1] == '&' || t[s - 1] == ';'); };
  for (size_t e = t.find('=', depuis + 3); e != AUCUNE; e = t.find('=', e + 1)) {
    if ((t[e - 1] | 0x20) != 'g' || (t[e - 2] | 0x20) != 'i') continue;
    if ((t[e - 3] | 0x20) == 's' && e - 3 >= depuis && separateur(e - 3)) return {e - 3, e - 2};
    if (e >= depuis + 4 && t.substr(e - 4, 2) == "\u017f" && separateur(e - 4)) return {e - 4, e - 3};
  }
  return RIEN;
}

// A chat bot's token: ":AA" after its digits (and "bot").
Plage reperer_robot(std::string_view t, size_t depuis) { return autour_du_litteral(t, depuis, ":AA", 15); }

// A three-part bot token: a first dot that a second one follows 7 or 8 bytes later, and before it the 24 to 28
// characters of the first part.
Plage reperer_jeton_trois_parties(std::string_view t, size_t depuis) {
  for (size_t d = t.find('.', depuis + 24); d != AUCUNE; d = t.find('.', d + 1)) {
    const bool second = (d + 7 < t.size() && t[d + 7] == '.') || (d + 8 < t.size() && t[d + 8] == '.');
    if (second) return {d >= depuis + 28 ? d - 28 : depuis, d - 23};
  }
  return RIEN;
}

// Rule 2: "sk-", "pk-" or "rk-"; "k-" is rarer than their first letters.
Plage reperer_cle_fournisseur(std::string_view t, size_t depuis) {
  for (size_t k = depuis + 1; (k = t.find("k-", k)) != AUCUNE; ++k)
    if (const char c = t[k - 1]; c == 's' || c == 'p' || c == 'r') return {k - 1, k};
  return RIEN;
}

// The prefixes that services put before their keys and tokens: each is a short word and then "_", "-" or "."
// (or more words so joined). A separator whose word before it is one of these heads names that word's start.
bool tete_de_prefixe(std::string_view mot) {
  static constexpr std::string_view tetes[] = {
      "AGE",    "GOCSPX", "SG",  "dop",      "doo",     "dor",   "figd",  "ghr",   "gldt", "glpat",  "glptt",
      "glrt",   "gsk",    "hf",  "hvb",      "hvr",     "hvs",   "lin",   "npm",   "pk",   "pplx",   "pscale",
      "pypi",   "r8",     "rk",  "rubygems", "shpat",   "shpca", "shppa", "shpss", "sk",   "sntrys", "sq0atp",
      "sq0csp", "whsec",  "xai", "xapp",     "xkeysib", "xoxc",  "xoxe",  "xoxs",  "ya29"};
  return std::find(std::begin(tetes), std::end(tetes), mot) != std::end(tetes);
}

// Whether a byte of `w` is `c`.
constexpr uint64_t octet_egal(uint64_t w, unsigned char c) {
  const uint64_t x = w ^ (0x0101010101010101ULL * c);
  return (x - 0x0101010101010101ULL) & ~x & 0x8080808080808080ULL;
}

Plage reperer_prefixe_service(std::string_view t, size_t depuis) {
  for (size_t i = depuis; i < t.size(); ++i) {
    // Eight bytes at a time, to the first separator among them (the lowest byte the test marks is one; a mark
    // above it may be false, and is looked at byte by byte).
    if (i + 8 <= t.size()) {
      uint64_t w;
      std::memcpy(&w, t.data() + i, 8);
      const uint64_t marques = octet_egal(w, '_') | octet_egal(w, '-') | octet_egal(w, '.');
      if (!marques) {
        i += 7;
        continue;
      }
      i += static_cast<size_t>(__builtin_ctzll(marques)) / 8;
    }
    const char c = t[i];
    if (c != '_' && c != '-' && c != '.') continue;
    // Dates, versions and addresses put digits before most separators: no head ends in one but "ya29" and "r8".
    if (i > depuis && t[i - 1] >= '0' && t[i - 1] <= '7') continue;
    size_t debut = i;
    while (debut > depuis && i - debut < 8 &&
           ((t[debut - 1] >= 'a' && t[debut - 1] <= 'z') || (t[debut - 1] >= 'A' && t[debut - 1] <= 'Z') ||
            (t[debut - 1] >= '0' && t[debut - 1] <= '9')))
      --debut;
    if (debut < i && tete_de_prefixe(t.substr(debut, i - debut))) return {debut, debut + 1};
  }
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
const Motif& motif(size_t i) {
  static const std::array<Motif, NOMBRE_REGLES> motifs{
      // Private keys, whatever their kind (PEM of any key type, PGP, the four-hyphen SSH2 form, OpenVPN's
      // static key), their whole body (to the end of the text when it was cut before the end).
      Motif("(?s)-{4,5} ?BEGIN [A-Za-z0-9 ]*(?i:PRIVATE|SECRET|STATIC) (?i:KEY)[A-Za-z0-9 ]*-{4,5}.*?"
            "(?:-{4,5} ?END [A-Za-z0-9 ]*(?i:PRIVATE|SECRET|STATIC) (?i:KEY)[A-Za-z0-9 ]*-{4,5}|\\z)",
            reperer_cle_privee),
      // PuTTY's private keys, from their first line to their MAC.
      Motif("(?s)PuTTY-User-Key-File-[0-9]+:.*?(?:\\nPrivate-(?:MAC|Hash):[^\\r\\n]*|\\z)", reperer_cle_putty),
      // Webhook addresses, whose path is their secret: a host named for hooks, or a path segment that is (the
      // address's host and that segment stay). Only a path with a digit near its start: documentation pages about
      // webhooks have none.
      Motif("(?i)(https?://(?:[^" BLANC "/\\x22'<>()]{0,253}hook[^" BLANC "/\\x22'<>()]{0,253}/|[^" BLANC
            "/\\x22'<>()]{1,253}(?:/[^" BLANC "/\\x22'<>()?#]{1,100}){0,8}?/[^" BLANC "/\\x22'<>()?#]{0,100}hooks?/))"
            "(?=[^" BLANC "\\x22'<>()]{0,64}?[0-9])" DEJA_RETIRE "[^" BLANC "\\x22'<>()]+",
            reperer_webhook),
      // Authorization headers, whatever their scheme: the scheme stays, the rest of the value goes, whatever its
      // length.
      Motif(
          "(?i)" B_AVANT
          "((?:proxy-)?authorization[\\x22']?[ \\t]*[:=][ \\t]*[\\x22']?(?:[A-Z]+(?:-[A-Z0-9]+)*[ \\t]+)?+)" DEJA_RETIRE
              VALEUR_ENTETE,
          reperer_autorisation),
      // Cookies, sent or set: every one of them.
      Motif("(?i)" B_AVANT "((?:set-)?cookie2?[\\x22']?[ \\t]*[:=][ \\t]*[\\x22']?)" DEJA_RETIRE VALEUR_ENTETE,
            reperer_cookie),
      // 1. Assignments of secrets: the name (and one word that qualifies it: "mot de passe SSH :") and its
      // separator stay; a quoted value goes whole.
      Motif("(?i)" B_AVANT "([A-Z0-9_]*" NOM_SECRET "[A-Z0-9_]*(?:" BLANC "+[A-Z0-9]{2,12})?" BLANC "*[=:]" BLANC
            "*)" DEJA_RETIRE VALEUR,
            reperer_affectation),
      // Passwords on command lines, the command and its options staying: given to sshpass after "-p", quoted or
      // not; in the options of database, transfer and cache clients, glued to "-p" (mysql -pSECRET), after the
      // user and a colon (curl -u user:SECRET, quoted or not), after "-a" (redis-cli).
      Motif(B_AVANT
            "(?|(sshpass(?:" BLANC "+-[A-Za-oq-z]+)*" BLANC "+-p" BLANC "*)" DEJA_RETIRE
            "(?:'[^']*'|\x22[^\x22]*\x22|" NON_BLANC "+)"
            "|((?:mysql|mariadb)[A-Za-z_-]*" MOTS_AVANT_OPTION "-p)" DEJA_RETIRE VALEUR "|(redis-cli" MOTS_AVANT_OPTION
            "(?:-a|--pass)[ \\t]+)" DEJA_RETIRE "(?!-)" VALEUR "|(curl" MOTS_AVANT_OPTION OPTION_UTILISATEUR
            "\\x22[^" BLANC ":\\x22]*:)" DEJA_RETIRE "[^\\x22\\r\\n]+"
            "|(curl" MOTS_AVANT_OPTION OPTION_UTILISATEUR "'[^" BLANC ":']*:)" DEJA_RETIRE "[^'\\r\\n]+"
            "|(curl" MOTS_AVANT_OPTION OPTION_UTILISATEUR "[^" BLANC ":\\x22']+:)" DEJA_RETIRE "[^" BLANC "\\x22']+)",
            reperer_commande),
      // Long options that take a password or a token as their next word (with "=", rule 1 takes them).
      Motif("(?i)(?<![^" BLANC "\\x22'])(--(?:[A-Z0-9-]*(?:PASSWORD|PASSWD|PASSPHRASE|TOKEN|SECRET|API-?KEY)[A-Z0-9-]*|"
            "PASS)[ \\t]+)" DEJA_RETIRE "(?!-)" VALEUR,
            reperer_option_longue),
      // 2. Secret, publishable and restricted keys of model providers and payment services.
      Motif(B_AVANT "(?:sk|pk|rk)-[A-Za-z0-9_-]{12,}", reperer_cle_fournisseur),
      // 3. Google API keys.
      Motif(B_AVANT "AIza[0-9A-Za-z_-]{20,}"),
      // 4. AWS access key identifiers, long-term and temporary.
      Motif(B_AVANT "(?:AKIA|ASIA)[0-9A-Z]{16}" B_APRES),
      // 5. GitHub tokens (personal, OAuth, server-to-server, user-to-server, fine-grained) and Slack tokens
      // (bot, user, app-level, refresh).
      Motif(B_AVANT "(?:ghp|gho|ghs|ghu|github_pat|xox[abpr])[-_][A-Za-z0-9_-]{10,}"),
      // Other services' keys and tokens by their prefix: model providers, code forges and package registries,
      // payment, mail, cloud and secret stores, age's secret keys; SendGrid's in three dotted parts.
      Motif(B_AVANT "(?:(?:xai-|gsk_|hf_|glpat-|[spr]k_(?:live|test)_)[A-Za-z0-9_-]{10,}"
                    "|(?:npm_|pypi-|do[opr]_v1_|shp(?:at|ss|ca|pa)_|xapp-|xox[ces]-|GOCSPX-|ya29\\.|hv[sbr]\\.|"
                    "lin_api_|r8_|pplx-|figd_|glrt-|glptt-|gldt-|sntrys_|xkeysib-|sq0(?:atp|csp)-|ghr_|"
                    "pscale_(?:tkn|pw|oauth)_|rubygems_|AGE-SECRET-KEY-1)[A-Za-z0-9_-]{16,}"
                    "|whsec_[A-Za-z0-9+/]{16,}=*"
                    "|SG\\.[A-Za-z0-9_-]{16,}\\.[A-Za-z0-9_-]{16,})",
            reperer_prefixe_service),
      // Chat bots' tokens: a bot's number, a colon and "AA" (in an address after "bot", which stays).
      Motif(B_AVANT "((?:bot)?)[0-9]{5,12}:AA[A-Za-z0-9_-]{30,}", reperer_robot),
      // Bot tokens in three parts: an identifier in base64 (starting M, N or O), a time and a signature.
      Motif(B_AVANT "[MNO][A-Za-z0-9_-]{23,27}\\.[A-Za-z0-9_-]{6,7}\\.[A-Za-z0-9_-]{27,40}" B_APRES,
            reperer_jeton_trois_parties),
      // 6. Bearer tokens.
      Motif("(?i)" B_AVANT "(bearer" BLANC "+)[A-Za-z0-9._~+/\\-]{12,}=*"),
      // JSON web tokens: a header and a payload that are JSON objects in base64url ("eyJ"), and a signature.
      Motif(B_AVANT "eyJ[A-Za-z0-9_-]{4,}\\.eyJ[A-Za-z0-9_-]{4,}\\.[A-Za-z0-9_-]*"),
      // The same names as rule 1 as JSON or Python keys, with a string value (escapes included) in double or
      // single quotes: the key, the colon and the quotes stay.
      Motif("(?i)(([\\x22'])" CLE_JSON_SECRET "\\2" BLANC "*:" BLANC "*([\\x22']))(?:(?!\\3)[^\\\\]|\\\\.)*\\3"),
      // The signature of a shared access address or connection string ("&sig=").
      Motif("(?i)(?<=[?&;])(sig=)" DEJA_RETIRE "[^" BLANC "&;\\x22'#<>]+", reperer_signature),
      // 7. Hexadecimal values of 32 digits or more.
      Motif(B_AVANT "[0-9a-fA-F]{32,}" B_APRES, reperer_hexadecimal),
      // A password in the user part of an address (scheme://user:password@host, scheme://:password@host, or
      // without the scheme): to the last "@" before the host, so that a password holding "@", ":" or other
      // punctuation goes whole.
      Motif("(?<![^" BLANC "\\x22'(<=])((?:[A-Za-z][A-Za-z0-9+.-]*://[A-Za-z0-9._~%-]*|[A-Za-z0-9._~%-]+):)[^" BLANC
            "/\\x22']+(?=@[^" BLANC "/@\\x22']+(?:[/" BLANC "\\x22'?#]|$))",
            reperer_identifiants),
      // 8. E-mail addresses (the first and last characters may be punctuation: a full boundary on both sides).
      Motif(B "[" W ".+-]+@[" W "-]+(?:\\.[" W "-]+)+" B, reperer_adresse),
      // 9. User names in Unix and macOS home paths.
      Motif("(/home/|/Users/)[^/" BLANC "\\x22']+"),
      // 10. User names in Windows profile paths.
      Motif("(?i)([A-Z]:\\\\Users\\\\)[^\\\\" BLANC "\\x22']+", reperer_profil_windows),
  };
  return motifs[i];
}

#undef W
#undef B
#undef B_AVANT
#undef B_APRES
#undef BLANC
#undef NON_BLANC
#undef NOM_SECRET
#undef NOM_SECRET_REPERE
#undef CLE_JSON_SECRET
#undef DEJA_RETIRE
#undef VALEUR
#undef VALEUR_ENTETE
#undef MOTS_AVANT_OPTION
#undef OPTION_UTILISATEUR

// What stands in place of each rule's match, in the same order.
constexpr std::string_view REMPLACEMENTS[NOMBRE_REGLES] = {
    "<clé privée retirée>", "<clé privée retirée>", "${1}<jeton retiré>", "${1}<jeton retiré>", "${1}<retiré>",
    "${1}<retiré>",         "${1}<retiré>",         "${1}<retiré>",       "<clé retirée>",      "<clé retirée>",
    "<clé retirée>",        "<jeton retiré>",       "<clé retirée>",      "${1}<jeton retiré>", "<jeton retiré>",
    "${1}<jeton retiré>",   "<jeton retiré>",       "${1}<retiré>${3}",   "${1}<retiré>",       "<valeur retirée>",
    "${1}<retiré>",         "<e-mail retiré>",      "${1}<utilisateur>",  "${1}<utilisateur>",
};

template <size_t... I>
std::array<RegleNettoyage, NOMBRE_REGLES> table_des_regles(std::index_sequence<I...>) {
  return {{RegleNettoyage{motif(I), REMPLACEMENTS[I]}...}};
}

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

// The rules over `texte`, each pass writing into the other buffer: two buffers for the whole cleaning,
// and none copied when a rule finds nothing.
// The rule of e-mail addresses, which a contact keeps.
constexpr size_t REGLE_ADRESSES = REGLE_JETONS_GEANTS + 1;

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
  static const auto regles = table_des_regles(std::make_index_sequence<NOMBRE_REGLES>());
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
