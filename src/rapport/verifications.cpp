#include "rapport/verifications.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace qel::rapport {

namespace {

// What a decoding reads of a run at most: a key after a chain of certificates, a service account's document.
constexpr size_t LIMITE_DECODAGE = 64 * 1024;
// What the first bytes of a run say of its kind.
constexpr size_t TETE_DECODEE = 64;

int valeur_base64(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+' || c == '-') return 62;
  if (c == '/' || c == '_') return 63;
  return -1;
}

bool commence_par(std::string_view s, std::string_view debut) { return s.substr(0, debut.size()) == debut; }

// The first byte the run decodes to, from its first two characters (-1 when they are not base64): most runs are
// told apart by it without a decoding.
int premier_octet(std::string_view suite) {
  if (suite.size() < 2) return -1;
  const int a = valeur_base64(suite[0]), b = valeur_base64(suite[1]);
  return a < 0 || b < 0 ? -1 : ((a << 2) | (b >> 4));
}

// What a key's or a document's text may start with: a PEM or SSH2 armour ("-"), "openssh-key-v1", "PuTTY-…", a
// JSON object, or blanks before it.
bool debut_de_document(int octet) {
  return octet == '-' || octet == 'o' || octet == 'P' || octet == '{' || octet == ' ' || octet == '\t' ||
         octet == '\r' || octet == '\n';
}

char bas_de_casse(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string en_minuscules(std::string_view s) {
  std::string m(s);
  std::transform(m.begin(), m.end(), m.begin(), bas_de_casse);
  return m;
}

std::string_view sans_blancs_initiaux(std::string_view s) {
  const size_t n = s.find_first_not_of(" \t\r\n");
  return n == std::string_view::npos ? std::string_view() : s.substr(n);
}

// A PEM block of a private or secret key among the decoded text (certificates before it or not), in the words
// the cleaning of plain PEM blocks knows.
bool bloc_de_cle_privee(std::string_view decode) {
  const std::string m = en_minuscules(decode);
  for (std::string_view genre : {"private key", "secret key", "static key"})
    if (m.find(genre) != std::string::npos) return true;
  return false;
}

// Calls `f` with each key of the JSON text (a string followed by a colon), as written, escapes and all; stops
// when `f` answers true, and answers that.
template <class F>
bool cles_json(std::string_view json, F f) {
  for (size_t i = json.find('"'); i != std::string_view::npos; i = json.find('"', i)) {
    size_t j = i + 1;
    while (j < json.size() && json[j] != '"') j += json[j] == '\\' ? 2 : 1;
    if (j >= json.size()) return false;
    const std::string_view cle = json.substr(i + 1, j - i - 1);
    size_t k = j + 1;
    while (k < json.size() && (json[k] == ' ' || json[k] == '\t' || json[k] == '\r' || json[k] == '\n')) ++k;
    if (k < json.size() && json[k] == ':' && f(cle)) return true;
    i = j + 1;
  }
  return false;
}

bool cle_d_identifiants(std::string_view cle) {
  const std::string m = en_minuscules(cle);
  if (m == "auth" || m == "auths") return true;
  for (std::string_view mot : {"password", "passwd", "secret", "token", "api_key", "apikey", "credential"})
    if (m.find(mot) != std::string::npos) return true;
  return false;
}

enum class Sorte { majuscule, minuscule, chiffre, autre };

Sorte sorte(char c) {
  if (c >= 'A' && c <= 'Z') return Sorte::majuscule;
  if (c >= 'a' && c <= 'z') return Sorte::minuscule;
  if (c >= '0' && c <= '9') return Sorte::chiffre;
  return Sorte::autre;
}

// The share of neighbours of different kinds (capital, small letter, digit, other): random draws from 62
// characters change kind at 62 % of them, words and identifiers (CamelCase, snake_case) at a quarter.
constexpr double CHANGEMENTS_MIN = 0.3;

double changements(std::string_view s) {
  size_t n = 0;
  for (size_t i = 1; i < s.size(); ++i) n += sorte(s[i]) != sorte(s[i - 1]);
  return s.size() > 1 ? static_cast<double>(n) / static_cast<double>(s.size() - 1) : 0;
}

// The share of letters that belong to words: three small letters or more (with the capital before them), three
// capitals or more (less the one that starts a following word). Identifiers are mostly words; random draws of 32
// characters or more rarely have more than half their letters so.
constexpr double MOTS_MAX = 0.7;

double part_de_mots(std::string_view s) {
  size_t lettres = 0, en_mots = 0;
  for (size_t i = 0; i < s.size();) {
    const Sorte k = sorte(s[i]);
    size_t j = i;
    while (j < s.size() && sorte(s[j]) == k) ++j;
    const size_t n = j - i;
    if (k == Sorte::minuscule) {
      lettres += n;
      if (n >= 3) en_mots += n + (i > 0 && sorte(s[i - 1]) == Sorte::majuscule);
    } else if (k == Sorte::majuscule) {
      lettres += n;
      const size_t m = n - (j < s.size() && sorte(s[j]) == Sorte::minuscule);
      if (m >= 3) en_mots += m;
    }
    i = j;
  }
  return lettres ? static_cast<double>(en_mots) / static_cast<double>(lettres) : 0;
}

// Hexadecimal digits and hyphens only: a UUID, or a value that the rule of long hexadecimal values judges.
bool hexadecimal_et_tirets(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-';
  });
}

// Shapes of ordinary values: a content hash written with its algorithm ("sha512-…", as package locks and
// subresource integrity do), our run and session ids, a number in hexadecimal.
bool forme_ordinaire(std::string_view s) {
  const std::string m = en_minuscules(s.substr(0, 8));
  for (std::string_view debut :
       {"sha1-", "sha256-", "sha384-", "sha512-", "md5-", "run_", "run-", "sess_", "sess-", "session_", "session-"})
    if (commence_par(m, debut)) return true;
  return commence_par(m, "0x") && hexadecimal_et_tirets(s.substr(2));
}

// A run random enough to be a token by itself. Measured on 60 000 random draws of base62, base64 and base64url of
// 32 to 200 characters, 99.6 % are taken; of 787 long identifiers mixing capitals and small letters in Python and
// TypeScript sources, only three, which were random values themselves (test keys).
bool aleatoire(std::string_view s) {
  if (s.size() < 32 || !deux_casses(s) || hexadecimal_et_tirets(s) || forme_ordinaire(s)) return false;
  return changements(s) >= CHANGEMENTS_MIN && part_de_mots(s) <= MOTS_MAX && entropie(s) >= seuil_entropie(s.size());
}

bool alnum(char c) { return sorte(c) != Sorte::autre; }

// The word just before the run ("sha256" in "sha256:…", "commit" in "commit …"): up to four separators back, then
// at most 24 letters, digits, "_" or "-"; empty when there is none.
std::string_view mot_avant(std::string_view t, size_t debut) {
  size_t i = debut;
  for (int n = 0; i > 0 && n < 4 && std::string_view(" \t\"':=,(").find(t[i - 1]) != std::string_view::npos; ++n) --i;
  const size_t fin = i;
  while (i > 0 && fin - i < 24 && (alnum(t[i - 1]) || t[i - 1] == '_' || t[i - 1] == '-')) --i;
  return t.substr(i, fin - i);
}

// A hash or digest labelled as such (in small letters): a commit, a content's digest, an entity tag.
bool label_d_empreinte(std::string_view m) {
  for (std::string_view etiquette : {"sha1", "sha224", "sha256", "sha384", "sha512", "md5", "blake2b", "h1", "hash",
                                     "digest", "checksum", "integrity", "etag", "empreinte", "fingerprint", "commit"})
    if (m == etiquette) return true;
  return false;
}

// The word just before the run names what it is: a hash or digest ("sha256:", "commit ", "etag: "), a public key,
// an image's data, or an identifier ("run_id=", "session_id: ", "requestId").
bool etiquete(std::string_view t, size_t debut) {
  const std::string_view mot = mot_avant(t, debut);
  if (mot.empty()) return false;
  const std::string m = en_minuscules(mot);
  if (label_d_empreinte(m) || m == "run" || m == "session") return true;
  // A public key after its type (ssh-ed25519, ecdsa-sha2-nistp256): no secret.
  if (m.starts_with("ssh-") || m.starts_with("ecdsa-sha2-")) return true;
  if (m == "base64") {
    const size_t avant = debut > 96 ? debut - 96 : 0;
    return t.substr(avant, debut - avant).find("data:image/") != std::string_view::npos;
  }
  return m == "id" || m.ends_with("_id") || m.ends_with("-id") || mot.ends_with("Id");
}

// The run lies in an address's path (after "://", before any "?" or "#"): an address without credentials says
// where, not what unlocks it; its user part has a rule of its own.
bool dans_une_adresse(std::string_view t, size_t debut) {
  constexpr size_t RECUL = 2048;
  const size_t limite = debut > RECUL ? debut - RECUL : 0;
  for (size_t i = debut; i > limite; --i) {
    const char c = t[i - 1];
    if (c == '?' || c == '#' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '"' || c == '\'' || c == '<' ||
        c == '>')
      return false;
    if (c == '/' && i >= 3 && t[i - 2] == '/' && t[i - 3] == ':') return true;
  }
  return false;
}

// A file's name: the run followed by a dot and a short extension.
bool nom_de_fichier(std::string_view t, size_t fin) {
  if (fin >= t.size() || t[fin] != '.') return false;
  size_t n = 0;
  while (fin + 1 + n < t.size() && n <= 5 && alnum(t[fin + 1 + n])) ++n;
  return n >= 1 && n <= 5;
}

}  // namespace

bool peut_etre_un_document(std::string_view suite) { return debut_de_document(premier_octet(suite)); }

bool deux_casses(std::string_view s) {
  bool maj = false, min = false;
  for (char c : s) {
    maj |= sorte(c) == Sorte::majuscule;
    min |= sorte(c) == Sorte::minuscule;
  }
  return maj && min;
}

std::string decoder_base64(std::string_view texte, size_t max) {
  std::string sortie;
  uint32_t bits = 0;
  int n = 0;
  for (char c : texte) {
    if (sortie.size() >= max) break;
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    const int v = valeur_base64(c);
    if (v < 0) break;
    bits = (bits << 6) | static_cast<uint32_t>(v);
    n += 6;
    if (n >= 8) {
      n -= 8;
      sortie += static_cast<char>((bits >> n) & 0xFF);
    }
  }
  return sortie;
}

bool cle_encodee(std::string_view texte, size_t debut, size_t fin) noexcept {
  try {
    const std::string_view suite = texte.substr(debut, fin - debut);
    if (!peut_etre_un_document(suite)) return false;
    const std::string tete = decoder_base64(suite, TETE_DECODEE);
    if (commence_par(tete, "openssh-key-v1") || commence_par(tete, "PuTTY-User-Key-File-")) return true;
    if (commence_par(tete, "-----BEGIN ") || commence_par(tete, "---- BEGIN "))
      return bloc_de_cle_privee(decoder_base64(suite, LIMITE_DECODAGE));
    if (commence_par(sans_blancs_initiaux(tete), "{")) {
      const std::string json = decoder_base64(suite, LIMITE_DECODAGE);
      return cles_json(json, [](std::string_view cle) { return cle == "private_key"; });
    }
    return false;
  } catch (...) {
    return false;  // out of memory: the rules after it still run
  }
}

bool identifiants_encodes(std::string_view texte, size_t debut, size_t fin) noexcept {
  try {
    const std::string_view suite = texte.substr(debut, fin - debut);
    if (!peut_etre_un_document(suite)) return false;
    if (!commence_par(sans_blancs_initiaux(decoder_base64(suite, TETE_DECODEE)), "{")) return false;
    return cles_json(decoder_base64(suite, LIMITE_DECODAGE), cle_d_identifiants);
  } catch (...) {
    return false;
  }
}

double entropie(std::string_view s) {
  if (s.empty()) return 0;
  std::array<size_t, 256> n{};
  for (char c : s) ++n[static_cast<unsigned char>(c)];
  double h = 0;
  const auto total = static_cast<double>(s.size());
  for (size_t k : n)
    if (k) h -= static_cast<double>(k) / total * std::log2(static_cast<double>(k) / total);
  return h;
}

double seuil_entropie(size_t longueur) {
  // Length, then the least entropy kept; straight lines between the points. The 0.1 percentiles measured were
  // 4.05 at 32 characters, 4.35 at 40, 4.81 at 64, 5.17 at 100 and 5.56 at 200.
  struct Point {
    double longueur, seuil;
  };
  constexpr Point points[] = {{32, 4.0}, {40, 4.3}, {64, 4.75}, {100, 5.1}, {200, 5.5}};
  const auto n = static_cast<double>(longueur);
  if (n <= points[0].longueur) return points[0].seuil;
  for (size_t i = 1; i < std::size(points); ++i)
    if (n <= points[i].longueur) {
      const Point a = points[i - 1], b = points[i];
      return a.seuil + (b.seuil - a.seuil) * (n - a.longueur) / (b.longueur - a.longueur);
    }
  return points[std::size(points) - 1].seuil;
}

namespace {

bool jeton_aleatoire_sans_garde(std::string_view texte, size_t debut, size_t fin) {
  std::string_view suite = texte.substr(debut, fin - debut);
  while (!suite.empty() && suite.back() == '=') suite.remove_suffix(1);
  if (suite.size() < 32 || !deux_casses(suite)) return false;
  if (etiquete(texte, debut) || dans_une_adresse(texte, debut) || nom_de_fichier(texte, fin)) return false;
  // A path: each of its parts judged alone, so that words between slashes never add up to a token.
  const bool chemin = suite.find('/') != std::string_view::npos &&
                      (suite[0] == '/' || (debut > 0 && (texte[debut - 1] == '.' || texte[debut - 1] == '~')));
  if (!chemin) return aleatoire(suite);
  for (size_t i = 0; i <= suite.size();) {
    const size_t barre = std::min(suite.find('/', i), suite.size());
    if (aleatoire(suite.substr(i, barre - i))) return true;
    i = barre + 1;
  }
  return false;
}

}  // namespace

bool valeur_hexadecimale(std::string_view texte, size_t debut, size_t) noexcept {
  try {
    return !label_d_empreinte(en_minuscules(mot_avant(texte, debut)));
  } catch (...) {
    return true;
  }
}

bool jeton_aleatoire(std::string_view texte, size_t debut, size_t fin) noexcept {
  try {
    return jeton_aleatoire_sans_garde(texte, debut, fin);
  } catch (...) {
    return false;
  }
}

}  // namespace qel::rapport
