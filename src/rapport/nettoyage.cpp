#include "rapport/nettoyage.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <utility>

#include <pwd.h>
#include <sys/mman.h>
#include <unistd.h>

#include "config/config.h"
#include "lib/secrets_retenus.h"
#include "lib/texte.h"
#include "rapport/prefixes.h"
#include "rapport/verifications.h"

namespace qel::rapport {

namespace {

constexpr size_t AUCUNE = std::string_view::npos;
constexpr Plage RIEN{AUCUNE, AUCUNE};

constexpr bool ascii_mot(char c) {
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
#define SEPARATEUR_TEL "[ .\\-\\x{a0}\\x{202f}]"
// The gateway's own API_SERVER_KEY and any other *_KEY or camelCase *Key (AccountKey, privateKey), key material in
// configuration (a kubeconfig's client-key-data), passphrases, a *_PASS of a .env, the _auth of an .npmrc and the
// short "pwd" are secrets too.
#define NOM_SECRET                                                                                                 \
  "(?:API[_-]?KEY|_KEY|(?-i:[a-z0-9]Key)|-KEY-DATA|TOKEN|SECRET|PASSWORD|PASSWD|PASSPHRASE|PWD|_PASS(?![A-Z0-9])|" \
  "_AUTH(?![A-Z0-9_])|MOT[_ ]DE[_ ]PASSE)"
// What the search in front of rule 1 looks for: the same names, the camelCase key by its "Key" alone (the run of
// word characters before it is walked back anyway), so that the engine's first-character search stays narrow.
#define NOM_SECRET_REPERE                                                                                 \
  "(?:API[_-]?KEY|_KEY|(?-i:Key)|KEY-DATA|TOKEN|SECRET|PASSWORD|PASSWD|PASSPHRASE|PWD|_PASS(?![A-Z0-9])|" \
  "_AUTH(?![A-Z0-9_])|MOT[_ ]DE[_ ]PASSE)"
// What an earlier step already put in place of a secret (the known secrets go first, word for word): a rule that
// reads an assignment's value must not take it for the value, and cut it into a second placeholder.
#define DEJA_RETIRE                                                                                                        \
  "(?!<(?:secret retiré|retiré|clé retirée|jeton retiré|valeur retirée|clé privée retirée|identifiants retirés|" \
  "e-mail retiré|utilisateur)>)"
// A JSON (or Python) key naming a secret, between the same quotes: the same words and credentials, camelCase
// spellings ("apiKey") through case folding, and alone our own "cle" and the "auth" of registry credentials (not
// every key that holds those letters).
#define CLE_JSON_SECRET                                                                                       \
  "(?:[A-Za-z0-9_-]*(?:API[_-]?KEY|_KEY|(?-i:[a-z0-9]Key)|TOKEN|SECRET|PASSWORD|PASSWD|PASSPHRASE|PWD|_PASS|" \
  "CREDENTIAL)[A-Za-z0-9_-]*|CL[EÉ](?:[_-][A-Za-z0-9_-]*)?|AUTH)"
// A value taken whole: between double quotes (escapes included) or single quotes, to the closing quote or the end
// of the line, spaces and all; otherwise up to the next white space, or to a quote that closes the text the value
// stands in (a header between quotes: -H "PRIVATE-TOKEN: …"), which stays. A quote inside the value goes with it.
#define VALEUR_NUE "(?:[^" BLANC "\\x22']|[\\x22'](?=[^" BLANC ",;)\\]}>]))+"
#define VALEUR "(?:\\x22(?:[^\\x22\\\\\\r\\n]|\\\\.)*\\x22?|'[^'\\r\\n]*'?|" VALEUR_NUE ")"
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
  // "KEY-DATA" is searched without its hyphen (a hyphen would make most dates a place to try), and the name's
  // run of word characters is before it.
  if (debut > depuis && t[debut - 1] == '-') --debut;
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

// A three-part bot token: a first dot that a second one follows 7 or 8 bytes later, and before it the 23 to 28
// characters of the first part.
Plage reperer_jeton_trois_parties(std::string_view t, size_t depuis) {
  for (size_t d = t.find('.', depuis + 23); d != AUCUNE; d = t.find('.', d + 1)) {
    const bool second = (d + 7 < t.size() && t[d + 7] == '.') || (d + 8 < t.size() && t[d + 8] == '.');
    if (second) return {d >= depuis + 28 ? d - 28 : depuis, d - 22};
  }
  return RIEN;
}

// Rule 2: "sk-", "pk-" or "rk-"; "k-" is rarer than their first letters.
Plage reperer_cle_fournisseur(std::string_view t, size_t depuis) {
  for (size_t k = depuis + 1; (k = t.find("k-", k)) != AUCUNE; ++k)
    if (const char c = t[k - 1]; c == 's' || c == 'p' || c == 'r') return {k - 1, k};
  return RIEN;
}

// The prefixes that services put before their keys and tokens (prefixes.cpp), those whose first word ends at a
// separator: a separator whose word before it is one of these heads names that word's start.
// Whether a byte of `w` is `c`.
constexpr uint64_t octet_egal(uint64_t w, unsigned char c) {
  const uint64_t x = w ^ (0x0101010101010101ULL * c);
  return (x - 0x0101010101010101ULL) & ~x & 0x8080808080808080ULL;
}

Plage reperer_prefixe_service(std::string_view t, size_t depuis) {
  const size_t longueur_tete = tete_max();
  const std::array<bool, 256>& fins = fins_de_tetes();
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
    // Dates, versions and addresses put digits before most separators, which end few heads.
    if (i == depuis || !fins[static_cast<unsigned char>(t[i - 1])]) continue;
    size_t debut = i;
    while (debut > depuis && i - debut < longueur_tete &&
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

// French phone numbers: "0" and a digit from 1 to 9 (or "+33", "0033" and the digit, with an optional "(0)"), then
// four pairs of digits, each pair after the same separator (a space, a no-break space, a dot, a hyphen, or none).
// The length in bytes of the separator at `i`, 0 when there is none.
size_t separateur_telephone(std::string_view t, size_t i) {
  if (i >= t.size()) return 0;
  if (t[i] == ' ' || t[i] == '.' || t[i] == '-') return 1;
  if (t.substr(i, 2) == "\u00a0") return 2;
  if (t.substr(i, 3) == "\u202f") return 3;
  return 0;
}
bool chiffre(std::string_view t, size_t i) { return i < t.size() && t[i] >= '0' && t[i] <= '9'; }

// Whether a number of that shape starts at `i`, whatever its separators and its neighbours: more places than the
// pattern takes, never fewer.
bool forme_telephone(std::string_view t, size_t i) {
  size_t j = i;
  if (t[j] == '+' || t.substr(j, 4) == "0033") {
    j += t[j] == '+' ? 1 : 2;
    if (t.substr(j, 2) != "33") return false;
    j += 2;
    j += separateur_telephone(t, j);
    if (t.substr(j, 3) == "(0)") j += 3 + separateur_telephone(t, j + 3);
  } else {
    ++j;  // the "0"
  }
  if (!chiffre(t, j) || t[j] == '0') return false;
  ++j;
  for (int paire = 0; paire < 4; ++paire) {
    j += separateur_telephone(t, j);
    if (!chiffre(t, j) || !chiffre(t, j + 1)) return false;
    j += 2;
  }
  return true;
}

// Each "0" and "+" (searched separately: logs hold many zeros and few plus signs) that starts that shape.
Plage reperer_telephone(std::string_view t, size_t depuis) {
  size_t zero = t.find('0', depuis), plus = t.find('+', depuis);
  while (true) {
    const size_t p = std::min(zero, plus);
    if (p == AUCUNE) return RIEN;
    if (forme_telephone(t, p)) return {p, p + 1};
    (p == zero ? zero : plus) = t.find(t[p], p + 1);
  }
}

// The start of a run of at least MIN characters of base64 (either alphabet) that no such character precedes, and
// that `possible` says its rule's verification may accept (the verifications check that again). A window of MIN
// bytes holds no such start before its last byte that is none, where the next window begins: most of a text is
// passed a word at a time.
constexpr auto BASE64 = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c)
    t[static_cast<size_t>(c)] = ascii_mot(static_cast<char>(c)) || c == '+' || c == '/' || c == '-';
  return t;
}();
bool caractere_base64(char c) { return BASE64[static_cast<unsigned char>(c)]; }

template <size_t MIN, bool (*possible)(std::string_view)>
Plage reperer_suite_base64(std::string_view t, size_t depuis) {
  for (size_t i = depuis; i + MIN <= t.size();) {
    size_t k = i + MIN;
    while (k > i && caractere_base64(t[k - 1])) --k;
    if (k > i) {
      i = k;
      continue;
    }
    size_t debut = i, fin = i + MIN;
    while (debut > depuis && caractere_base64(t[debut - 1])) --debut;
    while (fin < t.size() && caractere_base64(t[fin])) ++fin;
    // Inside a run that began before `depuis`, every position follows a run's character.
    const bool depuis_le_debut = debut > depuis || depuis == 0 || !caractere_base64(t[depuis - 1]);
    if (depuis_le_debut && possible(t.substr(debut, fin - debut))) return {debut, debut + 1};
    i = fin;
  }
  return RIEN;
}
constexpr auto reperer_document_base64 = reperer_suite_base64<24, peut_etre_un_document>;
constexpr auto reperer_jeton_base64 = reperer_suite_base64<32, deux_casses>;

// A .netrc entry: its "password", rare in logs, and before it, no further than the pattern's bounds allow (8 KiB),
// the "machine" or "default" that starts the entry.
// Where `mot` is next in t, from `depuis`: glibc's search, faster than a loop on the first letter when it is common.
size_t chercher_mot(std::string_view t, std::string_view mot, size_t depuis) {
  if (depuis >= t.size()) return AUCUNE;
  const void* p = memmem(t.data() + depuis, t.size() - depuis, mot.data(), mot.size());
  return p ? static_cast<size_t>(static_cast<const char*>(p) - t.data()) : AUCUNE;
}

Plage reperer_netrc(std::string_view t, size_t depuis) {
  constexpr size_t ENTREE_MAX = 8192;
  for (size_t p = chercher_mot(t, "password", depuis); p != AUCUNE; p = chercher_mot(t, "password", p + 1)) {
    const size_t fenetre = std::max(depuis, p > ENTREE_MAX ? p - ENTREE_MAX : 0);
    const std::string_view avant = t.substr(fenetre, p - fenetre);
    const size_t m = std::min(chercher_mot(avant, "machine", 0), chercher_mot(avant, "default", 0));
    if (m != AUCUNE) return {fenetre + m, fenetre + m + 1};
  }
  return RIEN;
}

// A .pgpass line: a port (digits or "*") between two colons, and before it the host, whose characters are few.
bool caractere_hote_pgpass(char c) {
  return ascii_mot(c) || c == '.' || c == '-' || c == '*' || c == '[' || c == ']' || c == '\\';
}

// A field of a .pgpass line that ends at `i`'s next colon: its end, or npos when another character ends it first.
size_t champ_pgpass(std::string_view t, size_t i) {
  const size_t debut = i;
  while (i < t.size()) {
    const char c = t[i];
    if (c == ':') return i > debut ? i : AUCUNE;
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '"' || c == '\'') return AUCUNE;
    i += c == '\\' ? 2 : 1;
  }
  return AUCUNE;
}

// The next colon at or after i, eight bytes at a time: logs hold many, mostly a few bytes apart.
size_t deux_points(std::string_view t, size_t i) {
  for (; i + 8 <= t.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, t.data() + i, 8);
    if (const uint64_t marques = octet_egal(w, ':')) return i + static_cast<size_t>(__builtin_ctzll(marques)) / 8;
  }
  for (; i < t.size(); ++i)
    if (t[i] == ':') return i;
  return AUCUNE;
}

Plage reperer_pgpass(std::string_view t, size_t depuis) {
  for (size_t c = deux_points(t, depuis); c != AUCUNE; c = deux_points(t, c + 1)) {
    size_t p = c + 1;
    if (p < t.size() && t[p] == '*') {
      ++p;
    } else {
      while (p < t.size() && p - c <= 5 && t[p] >= '0' && t[p] <= '9') ++p;
    }
    if (p == c + 1 || p >= t.size() || t[p] != ':') continue;
    // The database and the user, each ended by a colon: times (12:30:00.5 INFO) stop here. A field the pattern
    // may read further (a non-ASCII space ends none here) only makes more places.
    const size_t base = champ_pgpass(t, p + 1);
    if (base == AUCUNE || champ_pgpass(t, base + 1) == AUCUNE) continue;
    // The host, colons escaped in it ("\:"), at most 255 of them: the pattern's bound.
    size_t debut = c;
    while (debut > depuis && c - debut < 512 &&
           (caractere_hote_pgpass(t[debut - 1]) || (t[debut - 1] == ':' && debut >= 2 && t[debut - 2] == '\\')))
      --debut;
    if (debut < c) return {debut, debut + 1};
  }
  return RIEN;
}

// The prefixes glued to their token ("EAAA", "ATATT3"): each starts with one of a few capitals, looked for eight
// bytes at a time, and follows no ASCII word character (whose word boundary would fail).
Plage reperer_prefixe_colle(std::string_view t, size_t depuis) {
  static const auto premieres = [] {
    std::array<bool, 256> p{};
    for (std::string_view prefixe : prefixes_colles()) p[static_cast<unsigned char>(prefixe[0])] = true;
    return p;
  }();
  static const auto mots = [] {
    uint64_t m = 0;
    for (int c = 0; c < 256; ++c)
      if (premieres[static_cast<size_t>(c)]) m = m * 256 + static_cast<uint64_t>(c);
    return m;
  }();
  for (size_t i = depuis; i < t.size(); ++i) {
    if (i + 8 <= t.size()) {
      uint64_t w, marques = 0;
      std::memcpy(&w, t.data() + i, 8);
      for (uint64_t m = mots; m; m >>= 8) marques |= octet_egal(w, static_cast<unsigned char>(m & 0xFF));
      if (!marques) {
        i += 7;
        continue;
      }
      i += static_cast<size_t>(__builtin_ctzll(marques)) / 8;
    }
    if (!premieres[static_cast<unsigned char>(t[i])] || (i > 0 && ascii_mot(t[i - 1]))) continue;
    for (std::string_view prefixe : prefixes_colles())
      if (t.substr(i, prefixe.size()) == prefixe) return {i, i + 1};
  }
  return RIEN;
}

// One rule of the cleaning: its pattern (or what builds it from data), where it may match, what a pattern cannot
// check (see Verification), and what stands in place of a match ("${1}" is the pattern's first group).
struct Definition {
  std::string_view famille = {};
  std::string_view motif = {};
  std::string (*construire)() = nullptr;
  Reperage reperage = nullptr;
  Verification verification = nullptr;
  std::string_view remplacement = {};
};

// What a PEM block's first and last lines name: a private, secret or static key, whatever its kind.
#define GENRE_PEM "[A-Za-z0-9 ]*(?i:PRIVATE|SECRET|STATIC) (?i:KEY)[A-Za-z0-9 ]*"
#define FIN_PEM "-{4,5} ?END " GENRE_PEM "-{4,5}"
// A run of base64 (either alphabet) with its padding, and the lines that continue it when it is wrapped: lines
// of base64 alone, then a shorter last line that ends with its padding.
#define SUITE_BASE64_COUPEE                                                                        \
  R"((?<![A-Za-z0-9+/_-])[A-Za-z0-9+/_-]{24,}+={0,2}+(?:\r?\n[ \t]*+[A-Za-z0-9+/_-]{40,}+={0,2}+)" \
  R"((?=[ \t]*+(?![^\r\n])))*+(?:\r?\n[ \t]*+[A-Za-z0-9+/_-]{2,39}={1,2}(?![A-Za-z0-9+/_=-]))?+)"
// The blanks and the words of a .netrc entry.
#define ESPACES_NETRC "[ \\t\\r\\n]{1,64}+"
#define MOT_NETRC "[^ \\t\\r\\n]{1,256}+"
// A field of a .pgpass line, colons and backslashes escaped in it; no quote (a line quoted in a message, JSON
// around times).
#define CHAMP_PGPASS R"((?:[^:\p{White_Space}\\"']|\\.)++)"

std::string motif_prefixes_a_separateur() { return B_AVANT + motif_prefixes(true); }
std::string motif_prefixes_colles() { return B_AVANT + motif_prefixes(false); }

// A word boundary before a character that is always a word character is "no word character before", and the
// reverse after one: the same matches, for a fraction of the look-arounds.
constexpr Definition DEFINITIONS[] = {
    {.famille = "blocs PEM de clé privée",
     // Whatever their kind (any key type, PGP, the four-hyphen SSH2 form, OpenVPN's static key), their whole
     // body: to the end of the text when it was cut before its end; to the end of the string it stands in when
     // its line breaks are escaped (a JSON or Python string), which leaves the closing quote.
     .motif = "(?s)-{4,5} ?BEGIN " GENRE_PEM "-{4,5}(?:(?=(?:\\\\)+[rn])(?:[^\\x22'\\\\\\r\\n]|\\\\.)*?(?:" FIN_PEM
              "|(?=[\\x22'\\r\\n])|\\z)|.*?(?:" FIN_PEM "|\\z))",
     .reperage = reperer_cle_privee,
     .remplacement = "<clé privée retirée>"},
    {.famille = "clés PuTTY",
     // From their first line to their MAC.
     .motif = "(?s)PuTTY-User-Key-File-[0-9]+:.*?(?:\\nPrivate-(?:MAC|Hash):[^\\r\\n]*|\\z)",
     .reperage = reperer_cle_putty,
     .remplacement = "<clé privée retirée>"},
    {.famille = "clés encodées en base64",
     // A PEM private key, an OpenSSH or PuTTY key, a service account's document, wherever they stand (a
     // kubeconfig's client-key-data, a secret's data, a variable).
     .motif = SUITE_BASE64_COUPEE,
     .reperage = reperer_document_base64,
     .verification = cle_encodee,
     .remplacement = "<clé privée retirée>"},
    {.famille = "identifiants encodés en base64",
     // A JSON document with credentials (a registry's auths, a password, a token), wherever it stands.
     .motif = SUITE_BASE64_COUPEE,
     .reperage = reperer_document_base64,
     .verification = identifiants_encodes,
     .remplacement = "<identifiants retirés>"},
    {.famille = "adresses de webhook",
     // Their path is their secret: a host named for hooks, or a path segment that is (the address's host and that
     // segment stay). Only a path with a digit near its start: documentation pages about webhooks have none.
     .motif =
         "(?i)(https?://(?:[^" BLANC "/\\x22'<>()]{0,253}hook[^" BLANC "/\\x22'<>()]{0,253}/|[^" BLANC
         "/\\x22'<>()]{1,253}(?:/[^" BLANC "/\\x22'<>()?#]{1,100}){0,8}?/[^" BLANC
         "/\\x22'<>()?#]{0,100}hooks?/))(?=[^" BLANC "\\x22'<>()]{0,64}?[0-9])" DEJA_RETIRE "[^" BLANC "\\x22'<>()]+",
     .reperage = reperer_webhook,
     .remplacement = "${1}<jeton retiré>"},
    {.famille = "en-têtes Authorization",
     // Whatever their scheme: the scheme stays, the rest of the value goes, whatever its length.
     .motif = "(?i)" B_AVANT "((?:proxy-)?authorization[\\x22']?[ \\t]*[:=][ \\t]*[\\x22']?(?:[A-Z]+(?:-[A-Z0-9]+)*[ "
              "\\t]+)?+)" DEJA_RETIRE VALEUR_ENTETE,
     .reperage = reperer_autorisation,
     .remplacement = "${1}<jeton retiré>"},
    {.famille = "cookies",
     // Sent or set: every one of them.
     .motif = "(?i)" B_AVANT "((?:set-)?cookie2?[\\x22']?[ \\t]*[:=][ \\t]*[\\x22']?)" DEJA_RETIRE VALEUR_ENTETE,
     .reperage = reperer_cookie,
     .remplacement = "${1}<retiré>"},
    {.famille = "lignes .netrc",
     // machine HOST login USER password SECRET, on one line or several, its words in any order; "default" with
     // its login; the password goes. The format's words are in small letters; the entry's parts are bounded, so
     // that its start is never far before its password.
     .motif = "(?<![^" BLANC "])((?:machine" ESPACES_NETRC MOT_NETRC "(?:" ESPACES_NETRC
              "(?:login|account|port)" ESPACES_NETRC MOT_NETRC "){0,3}+|default(?:" ESPACES_NETRC
              "(?:login|account|port)" ESPACES_NETRC MOT_NETRC "){1,3}+)" ESPACES_NETRC "password" ESPACES_NETRC
              ")" DEJA_RETIRE VALEUR,
     .reperage = reperer_netrc,
     .remplacement = "${1}<retiré>"},
    {.famille = "lignes .pgpass",
     // host:port:database:user:password, "*" for any, colons escaped: the rest of the line is the password. The
     // host holds a letter, a dot or a "*", which times (12:30:00:…) never do.
     .motif =
         "(?<![^" BLANC "\\x22'])((?=(?:[0-9_\\[\\]-]|\\\\:)*+[A-Za-z.*])(?:[A-Za-z0-9._*\\[\\]-]|\\\\:){1,255}+:(?:"
         "\\*|[0-9]{1,5}):" CHAMP_PGPASS ":" CHAMP_PGPASS ":)" DEJA_RETIRE
         "(?:[^\\r\\n\\\\\\x22']|\\\\.|[\\x22'](?=[^" BLANC ",;)\\]}>]))+",
     .reperage = reperer_pgpass,
     .remplacement = "${1}<retiré>"},
    {.famille = "affectations de secrets",
     // Rule 1: the name (and one word that qualifies it: "mot de passe SSH :") and its separator stay; a quoted
     // value goes whole. In an address's query (after "?", "&" or ";") the value ends at the next parameter, which
     // stays; a count of tokens ("prompt_tokens=1532") is no secret, nor is a pinned version ("tiktoken==0.8.0").
     .motif =
         "(?i)" B_AVANT "((?>(?<=[?&;])(?<requete>)|)[A-Z0-9_]*" NOM_SECRET
         "[A-Z0-9_]*(?>(?<=TOKENS)(?<compte>)|)(?:" BLANC "+[A-Z0-9]{2,12})?" BLANC "*[=:](?!=)" BLANC "*)" DEJA_RETIRE
         "(?(<compte>)(?![0-9]+(?:[" BLANC ",;)\\]}]|$)))(?(<requete>)[^" BLANC "&#;\\x22'<>]+|" VALEUR ")",
     .reperage = reperer_affectation,
     .remplacement = "${1}<retiré>"},
    {.famille = "mots de passe en ligne de commande",
     // The command and its options stay: given to sshpass after "-p", quoted or not; in the options of database,
     // transfer and cache clients, glued to "-p" (mysql -pSECRET), after the user and a colon (curl -u
     // user:SECRET, quoted or not), after "-a" (redis-cli).
     .motif = B_AVANT "(?|(sshpass(?:" BLANC "+-[A-Za-oq-z]+)*" BLANC "+-p" BLANC "*)" DEJA_RETIRE
                      "(?:'[^']*'|\x22[^\x22]*\x22|" NON_BLANC "+)|((?:mysql|mariadb)[A-Za-z_-]*" MOTS_AVANT_OPTION
                      "-p)" DEJA_RETIRE VALEUR "|(redis-cli" MOTS_AVANT_OPTION "(?:-a|--pass)[ \\t]+)" DEJA_RETIRE
                      "(?!-)" VALEUR "|(curl" MOTS_AVANT_OPTION OPTION_UTILISATEUR "\\x22[^" BLANC
                      ":\\x22]*:)" DEJA_RETIRE "[^\\x22\\r\\n]+|(curl" MOTS_AVANT_OPTION OPTION_UTILISATEUR "'[^" BLANC
                      ":']*:)" DEJA_RETIRE "[^'\\r\\n]+|(curl" MOTS_AVANT_OPTION OPTION_UTILISATEUR "[^" BLANC
                      ":\\x22']+:)" DEJA_RETIRE "[^" BLANC "\\x22']+)",
     .reperage = reperer_commande,
     .remplacement = "${1}<retiré>"},
    {.famille = "options longues de mot de passe ou de jeton",
     // Their next word (with "=", rule 1 takes them).
     .motif =
         "(?i)(?<![^" BLANC "\\x22'])(--(?:[A-Z0-9-]*(?:PASSWORD|PASSWD|PASSPHRASE|TOKEN|SECRET|API-?KEY)[A-Z0-9-]*|"
         "PASS)[ \\t]+)" DEJA_RETIRE "(?!-)" VALEUR,
     .reperage = reperer_option_longue,
     .remplacement = "${1}<retiré>"},
    {.famille = "clés de fournisseurs de modèles et de paiement",
     // Rule 2: secret, publishable and restricted keys.
     .motif = B_AVANT "(?:sk|pk|rk)-[A-Za-z0-9_-]{12,}",
     .reperage = reperer_cle_fournisseur,
     .remplacement = "<clé retirée>"},
    {.famille = "clés d’API Google", .motif = B_AVANT "AIza[0-9A-Za-z_-]{20,}", .remplacement = "<clé retirée>"},
    {.famille = "identifiants de clés d’accès AWS",
     // Long-term and temporary.
     .motif = B_AVANT "(?:AKIA|ASIA)[0-9A-Z]{16}" B_APRES,
     .remplacement = "<clé retirée>"},
    {.famille = "jetons GitHub et Slack",
     // GitHub's personal, OAuth, server-to-server, user-to-server and fine-grained tokens; Slack's bot, user,
     // app-level and refresh tokens.
     .motif = B_AVANT "(?:ghp|gho|ghs|ghu|github_pat|xox[abpr])[-_][A-Za-z0-9_-]{10,}",
     .remplacement = "<jeton retiré>"},
    {.famille = "préfixes de services",
     // The prefixes of prefixes.cpp whose first word ends at a separator.
     .construire = motif_prefixes_a_separateur,
     .reperage = reperer_prefixe_service,
     .remplacement = "<clé retirée>"},
    {.famille = "préfixes de services collés",
     // Those glued to their token.
     .construire = motif_prefixes_colles,
     .reperage = reperer_prefixe_colle,
     .remplacement = "<clé retirée>"},
    {.famille = "jetons de robots de messagerie",
     // A bot's number, a colon and "AA" (in an address after "bot", which stays).
     .motif = B_AVANT "((?:bot)?)[0-9]{5,12}:AA[A-Za-z0-9_-]{30,}",
     .reperage = reperer_robot,
     .remplacement = "${1}<jeton retiré>"},
    {.famille = "jetons de robots en trois parties",
     // An identifier in base64 (starting M, N or O, 23 to 28 characters: 17 to 20 digits), a time and a signature.
     .motif = B_AVANT "[MNO][A-Za-z0-9_-]{22,27}\\.[A-Za-z0-9_-]{6,7}\\.[A-Za-z0-9_-]{27,40}" B_APRES,
     .reperage = reperer_jeton_trois_parties,
     .remplacement = "<jeton retiré>"},
    {.famille = "jetons Bearer",
     // Rule 6.
     .motif = "(?i)" B_AVANT "(bearer" BLANC "+)[A-Za-z0-9._~+/\\-]{12,}=*",
     .remplacement = "${1}<jeton retiré>"},
    {.famille = "jetons web JSON",
     // A header and a payload that are JSON objects in base64url ("eyJ"), and a signature.
     .motif = B_AVANT "eyJ[A-Za-z0-9_-]{4,}\\.eyJ[A-Za-z0-9_-]{4,}\\.[A-Za-z0-9_-]*",
     .remplacement = "<jeton retiré>"},
    {.famille = "clés JSON de secrets",
     // The same names as rule 1 as JSON or Python keys, with a string value (escapes included) in double or
     // single quotes: the key, the colon and the quotes stay.
     .motif = "(?i)(([\\x22'])" CLE_JSON_SECRET "\\2" BLANC "*:" BLANC "*([\\x22']))(?:(?!\\3)[^\\\\]|\\\\.)*\\3",
     .remplacement = "${1}<retiré>${3}"},
    {.famille = "signatures d’accès partagé",
     // Of an address or a connection string ("&sig=").
     .motif = "(?i)(?<=[?&;])(sig=)" DEJA_RETIRE "[^" BLANC "&;\\x22'#<>]+",
     .reperage = reperer_signature,
     .remplacement = "${1}<retiré>"},
    {.famille = "jetons aléatoires",
     // What no keyword or prefix announces: a run of 32 characters or more of base64, base62 or hexadecimal
     // that reads as random draws (verifications.cpp).
     .motif = R"((?<![A-Za-z0-9+/_-])[A-Za-z0-9+/_-]{32,}+={0,2}+)",
     .reperage = reperer_jeton_base64,
     .verification = jeton_aleatoire,
     .remplacement = "<jeton retiré>"},
    {.famille = "valeurs hexadécimales longues",
     // Rule 7: 32 digits or more, but for a hash labelled as one.
     .motif = B_AVANT "[0-9a-fA-F]{32,}" B_APRES,
     .reperage = reperer_hexadecimal,
     .verification = valeur_hexadecimale,
     .remplacement = "<valeur retirée>"},
    {.famille = "mots de passe dans les adresses",
     // In the user part (scheme://user:password@host, scheme://:password@host, or without the scheme): to the
     // last "@" before the host, so that a password holding "@", ":" or other punctuation goes whole.
     .motif = "(?<![^" BLANC "\\x22'(<=])((?:[A-Za-z][A-Za-z0-9+.-]*://[A-Za-z0-9._~%-]*|[A-Za-z0-9._~%-]+):)[^" BLANC
              "/\\x22']+(?=@[^" BLANC "/@\\x22']+(?:[/" BLANC "\\x22'?#]|$))",
     .reperage = reperer_identifiants,
     .remplacement = "${1}<retiré>"},
    {.famille = "adresses e-mail",
     // Rule 8 (the first and last characters may be punctuation: a full boundary on both sides).
     .motif = B "[" W ".+-]+@[" W "-]+(?:\\.[" W "-]+)+" B,
     .reperage = reperer_adresse,
     .remplacement = "<e-mail retiré>"},
    {.famille = "utilisateurs des chemins Unix et macOS",
     // Rule 9.
     .motif = "(/home/|/Users/)[^/" BLANC "\\x22']+",
     .remplacement = "${1}<utilisateur>"},
    {.famille = "utilisateurs des chemins Windows",
     // Rule 10.
     .motif = "(?i)([A-Z]:\\\\Users\\\\)[^\\\\" BLANC "\\x22']+",
     .reperage = reperer_profil_windows,
     .remplacement = "${1}<utilisateur>"},
    {.famille = "numéros de téléphone français",
     // In their usual shapes. Not inside a longer run of digits or pairs (an identifier, a dump), nor after a
     // digit and a dot or a colon (a version, a time): an ordinary number is none of these.
     .motif = "(?<![" W "+]|[0-9][ .,:/\\-\\x{a0}\\x{202f}])(?:(?:\\+|00)33" SEPARATEUR_TEL "?(?:\\(0\\)" SEPARATEUR_TEL
              "?)?|0)[1-9](" SEPARATEUR_TEL "?)[0-9]{2}(?:\\1[0-9]{2}){3}(?![" W "]|[.,:/-]?[0-9]|\\1[0-9])",
     .reperage = reperer_telephone,
     .remplacement = "<téléphone retiré>"},
};
static_assert(std::size(DEFINITIONS) == NOMBRE_REGLES);
static_assert(DEFINITIONS[REGLE_JETONS_GEANTS].famille == "mots de passe dans les adresses");

#undef W
#undef B
#undef B_AVANT
#undef B_APRES
#undef BLANC
#undef NON_BLANC
#undef SEPARATEUR_TEL
#undef NOM_SECRET
#undef NOM_SECRET_REPERE
#undef CLE_JSON_SECRET
#undef DEJA_RETIRE
#undef VALEUR
#undef VALEUR_NUE
#undef VALEUR_ENTETE
#undef MOTS_AVANT_OPTION
#undef OPTION_UTILISATEUR
#undef GENRE_PEM
#undef FIN_PEM
#undef SUITE_BASE64_COUPEE
#undef CHAMP_PGPASS
#undef ESPACES_NETRC
#undef MOT_NETRC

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
// The rules of e-mail addresses and phone numbers, which a contact keeps.
constexpr size_t REGLE_ADRESSES = REGLE_JETONS_GEANTS + 1;
constexpr size_t REGLE_TELEPHONES = NOMBRE_REGLES - 1;
static_assert(DEFINITIONS[REGLE_ADRESSES].famille == "adresses e-mail");
static_assert(DEFINITIONS[REGLE_TELEPHONES].famille == "numéros de téléphone français");

Vide appliquer_regles(std::string& texte, std::string& autre, bool garder_contact = false) {
  size_t numero = 0;
  for (const RegleNettoyage& r : motifs_nettoyage()) {
    if (garder_contact && (numero == REGLE_ADRESSES || numero == REGLE_TELEPHONES)) {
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
  static const std::deque<Motif> motifs = [] {
    std::deque<Motif> m;
    for (const Definition& d : DEFINITIONS)
      m.emplace_back(d.construire ? d.construire() : std::string(d.motif), d.reperage, d.verification);
    return m;
  }();
  static const std::vector<RegleNettoyage> regles = [] {
    std::vector<RegleNettoyage> r;
    for (size_t i = 0; i < NOMBRE_REGLES; ++i)
      r.push_back({motifs[i], DEFINITIONS[i].remplacement, DEFINITIONS[i].famille});
    return r;
  }();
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
