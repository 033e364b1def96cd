/*
 * Turns a pairing, either a code copied by the user or the output of a command run over SSH, into
 * a checked key, port, fingerprints, version and name. Both routes end in lire_contenu_appairage,
 * which reads the JSON: the code is first stripped of blanks and decoded, the output first
 * searched for its JSON line. Failures come back as French sentences meant for the user. Only the
 * last function touches the session; the rest works on plain values.
 */
#include "distant/appairage.h"

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>

#include "lib/json.h"
#include "lib/texte.h"

namespace qel::distant {

namespace {

using namespace std::chrono_literals;

constexpr const char* PAS_UN_CODE = "Ce n’est pas un code d’appairage de Qel (il commence par « qel-appairage: »).";
constexpr const char* ABIME = "Le code d’appairage est incomplet ou abîmé : recopiez-le en entier.";
constexpr const char* ILLISIBLE = "Le code d’appairage est illisible.";
constexpr const char* SANS_CLE = "Le code d’appairage ne contient pas de clé valable.";
constexpr const char* SANS_PORT = "Le code d’appairage ne contient pas de port.";
constexpr const char* MUET = "La commande sur le serveur ne répond pas (60 s).";
constexpr const char* ABSENT = "Qel n’est pas installé sur ce serveur pour cet utilisateur (commande qel introuvable).";
constexpr const char* ANCIEN =
    "Qel, sur le serveur, ne connaît pas encore « qel appairer » : mettez-le à jour (Qel 0.2.2 ou plus récent).";
// MUET spells this limit out in its text, so the two change together.
constexpr auto DELAI_COMMANDE = 60s;

std::string sans_blancs(std::string_view s) {
  std::string r;
  for (size_t i = 0; i < s.size();) {
    auto p = point_code(s, i);
    // A length of 0 means no code point could be read here: the byte is kept as it is and the
    // index still moves on, so the loop ends on malformed text.
    if (p.longueur == 0) {
      r += s[i++];
      continue;
    }
    if (!blanc_unicode(p.valeur)) r.append(s.substr(i, p.longueur));
    i += p.longueur;
  }
  return r;
}

// URL-safe base64 without padding; leftover bits of the last character must be zero.
std::optional<std::string> depuis_base64_url(std::string_view t) {
  auto valeur = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '-') return 62;
    if (c == '_') return 63;
    return -1;
  };
  // Four characters carry three bytes, so a remainder of one would leave 6 bits, too few for a
  // byte.
  if (t.size() % 4 == 1) return std::nullopt;
  std::string o;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : t) {
    int v = valeur(c);
    if (v < 0) return std::nullopt;
    // Older bits fall off the top of the unsigned accumulator harmlessly: at most 12 are still
    // needed at this point.
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      o += static_cast<char>((acc >> bits) & 0xff);
    }
  }
  // "TQ" is 19 then 16: acc is 1232, the byte is 1232 >> 4 = 77 ("M"), and the 4 bits left are
  // zero. "TR" would give the same byte but leaves a 1, so it is refused and each byte string has
  // a single spelling.
  if (bits && (acc & ((1u << bits) - 1))) return std::nullopt;
  return o;
}

const nlohmann::json* premier(const nlohmann::json& j, std::initializer_list<const char*> noms,
                              bool (nlohmann::json::*type)() const noexcept) {
  // The order of the names is their priority, and a value of the wrong type is passed over:
  // {"cle": 5, "key": "abc"} yields "abc". The pointer leads into j, which must outlive it.
  for (auto n : noms) {
    auto it = j.find(n);
    if (it != j.end() && ((*it).*type)()) return &*it;
  }
  return nullptr;
}

std::optional<uint16_t> lire_port(const nlohmann::json& v) {
  uint64_t n = 0;
  // Tested first because is_number_integer also holds for unsigned values, and one above the
  // signed range would not survive the signed reading below.
  if (v.is_number_unsigned()) {
    n = v.get<uint64_t>();
  } else if (v.is_number_integer()) {
    if (v.get<int64_t>() < 0) return std::nullopt;
    n = static_cast<uint64_t>(v.get<int64_t>());
  } else if (v.is_string()) {
    std::string_view t = v.get_ref<const std::string&>();
    // from_chars takes no leading plus, so "+8642" is read as "8642"; a lone "+" becomes empty and
    // is refused.
    if (!t.empty() && t[0] == '+') t.remove_prefix(1);
    if (t.empty() || !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    auto [fin, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
    // All digits by now, so what fails here is a number too large for 64 bits.
    if (ec != std::errc() || fin != t.data() + t.size()) return std::nullopt;
  } else {
    return std::nullopt;
  }
  if (n < 1 || n > 65535) return std::nullopt;
  return static_cast<uint16_t>(n);
}

std::string en_minuscules(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

}  // namespace

Resultat<ContenuAppairage> lire_contenu_appairage(std::string_view texte) {
  auto j = valeur_json(rogner_unicode(texte));
  if (j.is_discarded()) return Erreur(ILLISIBLE);
  ContenuAppairage c;
  const nlohmann::json vide = nlohmann::json::object();
  // Valid JSON that is not an object, such as a list, is read as an empty object and so is
  // reported as lacking a key.
  const nlohmann::json& o = j.is_object() ? j : vide;
  auto* cle = premier(o, {"cle", "key", "api_key"}, &nlohmann::json::is_string);
  // The minimum length is in bytes, and the key is checked before the port, so a text lacking both
  // is told about the key.
  if (!cle || cle->get_ref<const std::string&>().size() < 16) return Erreur(SANS_CLE);
  c.cle = cle->get<std::string>();
  // The key goes into a header: a line break would split it.
  if (std::any_of(c.cle.begin(), c.cle.end(), [](unsigned char ch) { return ch < 0x20 || ch == 0x7f; }))
    return Erreur(SANS_CLE);
  // The presence test must come first: indexing a const object by a missing key is undefined in
  // this library.
  auto port = o.contains("port") ? lire_port(o["port"]) : std::nullopt;
  if (!port) return Erreur(SANS_PORT);
  c.port = *port;
  // Entries that are not strings are skipped without failing the pairing. A single fingerprint
  // given beside the list is added after it, and duplicates are kept.
  if (auto* l = premier(o, {"empreintes", "fingerprints"}, &nlohmann::json::is_array))
    for (auto& e : *l)
      if (e.is_string()) c.empreintes.push_back(e.get<std::string>());
  if (auto* e = premier(o, {"empreinte", "fingerprint"}, &nlohmann::json::is_string))
    c.empreintes.push_back(e->get<std::string>());
  // Both are stored in the connection record and shown in every status: kept short and inert.
  if (auto* v = premier(o, {"version"}, &nlohmann::json::is_string))
    c.version = texte_affichable(v->get_ref<const std::string&>(), CARACTERES_MAX_VERSION);
  if (auto* n = premier(o, {"nom", "name"}, &nlohmann::json::is_string))
    c.nom = texte_affichable(n->get_ref<const std::string&>(), CARACTERES_MAX_NOM);
  return c;
}

Resultat<ContenuAppairage> lire_code_appairage(std::string_view code) {
  const std::string t = sans_blancs(code);
  // The bare JSON is accepted as well as the prefixed code.
  if (t.starts_with("{")) return lire_contenu_appairage(t);
  constexpr std::string_view PREFIXE = "qel-appairage:";
  if (!t.starts_with(PREFIXE)) return Erreur(PAS_UN_CODE);
  // Trailing padding is dropped first, since the decoder refuses "=" like any character outside
  // its alphabet.
  std::string_view reste = std::string_view(t).substr(PREFIXE.size());
  while (!reste.empty() && reste.back() == '=') reste.remove_suffix(1);
  auto octets = depuis_base64_url(reste);
  if (!octets) return Erreur(ABIME);
  return lire_contenu_appairage(texte_avec_remplacement(*octets));
}

Resultat<ContenuAppairage> lire_sortie_appairage(const ssh::SortieCommande& s) {
  if (s.expiree) return Erreur(MUET);
  // A command that ended without a status counts as failed, never as 0.
  const int statut = s.statut.value_or(255);
  const std::string sortie = texte_avec_remplacement(s.sortie);
  const std::string erreurs = texte_avec_remplacement(s.erreurs);
  const std::string t = en_minuscules(sortie + "\n" + erreurs);
  auto contient = [&t](const char* m) { return t.find(m) != std::string::npos; };
  // 127 is the shell's status for a command it cannot find; the phrases are searched in both
  // streams, lowercased.
  if (statut == 127 || contient("not found") || contient("introuvable") || contient("no such file"))
    return Erreur(ABSENT);
  // Hands over the lines one by one until f returns true. A text ending in a line break also
  // yields a last empty line, and an empty text yields one, so f must cope with empty lines.
  auto lignes = [](std::string_view texte, auto&& f) {
    for (size_t debut = 0; debut <= texte.size();) {
      size_t fin = texte.find('\n', debut);
      std::string_view l = texte.substr(debut, fin == std::string_view::npos ? std::string_view::npos : fin - debut);
      if (fin != std::string_view::npos && l.ends_with('\r')) l.remove_suffix(1);
      if (f(l)) return;
      if (fin == std::string_view::npos) return;
      debut = fin + 1;
    }
  };
  if (statut == 0) {
    std::optional<std::string> json;
    // Whatever the server prints before the JSON, such as a greeting, is skipped. The first line
    // opening with a brace must hold the whole object; with no such line the entire output goes to
    // the parser, which picks the error.
    lignes(sortie, [&](std::string_view l) {
      if (!rogner_debut_unicode(l).starts_with("{")) return false;
      json = std::string(l);
      return true;
    });
    return lire_contenu_appairage(json ? *json : sortie);
  }
  // Reached only after a failed run: output that mentions the subcommand is taken as coming from a
  // qel that does not know it, before the general message below.
  if (contient("invalid choice") || contient("appairer")) return Erreur(ANCIEN);
  std::string premiere;
  lignes(erreurs, [&](std::string_view l) {
    if (rogner_unicode(l).empty()) return false;
    // Shown as it came, but inert: a terminal escape or a bidirectional override from the server is left out.
    premiere = texte_affichable(l, 200);
    return true;
  });
  return Erreur("« qel appairer » a échoué sur le serveur (code " + std::to_string(statut) + ") : " + premiere);
}

// The session is held by reference across the wait, so the caller keeps it alive until the
// coroutine has finished.
awaitable<Resultat<ContenuAppairage>> lancer_appairage_distant(const ssh::SessionSsh& session) {
  QEL_CO_ESSAYER(
      sortie, co_await ssh::executer_commande(session, COMMANDE_APPAIRAGE,
                                              std::chrono::duration_cast<std::chrono::milliseconds>(DELAI_COMMANDE)));
  co_return lire_sortie_appairage(sortie);
}

}  // namespace qel::distant
