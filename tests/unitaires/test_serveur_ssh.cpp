/*
 * Checks how text typed by a user or returned by a server becomes an SSH target or a pairing
 * content. Addresses go through one reader; pairing data is tested at three entrances: the code
 * with its prefix, the bare JSON, and the raw output of a remote command. Most tests are tables of
 * input and expected error, compared in full, so rewording a message breaks them. The two helpers
 * build codes and turn a result into a comparable string.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "distant/appairage.h"
#include "distant/serveur_ssh.h"

using namespace qel;
using namespace qel::distant;

namespace {

constexpr const char* CLE = "cle-de-seize-oct";  // 16 bytes

// A success gives an empty string, so a table row states "expected to pass" with "" and any other
// text is the exact error wanted.
std::string erreur_de(const Resultat<ContenuAppairage>& r) { return r ? "" : r.erreur().texte; }

// URL-safe base64 without padding. Bytes enter acc from the right and leave six bits at a time;
// high bits lost to the 32-bit wrap have already been emitted.
std::string base64_url(std::string_view s) {
  static const char* A = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string o;
  uint32_t acc = 0;
  int bits = 0;
  for (unsigned char c : s) {
    acc = (acc << 8) | c;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      o += A[(acc >> bits) & 63];
    }
  }
  // Leftover bits are padded with zeros on the right: "a" (97) emits 24, 'Y', then its last two
  // bits 01 become 010000, 'Q', giving "YQ".
  if (bits) o += A[(acc << (6 - bits)) & 63];
  return o;
}

}  // namespace

TEST(ServeurSsh, Adresses) {
  struct Cas {
    const char* adresse;
    const char* utilisateur;
    const char* hote;
    uint16_t port;
    // Null means the address must be accepted; otherwise the user, host and port of the row are
    // not read.
    const char* erreur;
  };
  const std::string sans_arobase =
      "Indiquez l’adresse sous la forme utilisateur@serveur (par exemple alice@mon-serveur.fr).";
  const Cas cas[] = {
      {"alice@serveur", "alice", "serveur", 22, nullptr},
      {"ssh://alice@serveur:2222", "alice", "serveur", 2222, nullptr},
      {"ssh://ssh://alice@serveur", "alice", "serveur", 22, nullptr},
      {"a@b@serveur", "a@b", "serveur", 22, nullptr},
      {"alice@[fe80::1]:2200", "alice", "fe80::1", 2200, nullptr},
      {"alice@[fe80::1]", "alice", "fe80::1", 22, nullptr},
      {"alice@[fe80::1]x", "alice", "fe80::1", 22, nullptr},
      {"alice@fe80::1", "alice", "fe80::1", 22, nullptr},
      {"alice@serveur:+22", "alice", "serveur", 22, nullptr},
      {"alice@serveur:0", "alice", "serveur", 0, nullptr},
      {"alice@[fe80::1", nullptr, nullptr, 0, "Adresse IPv6 mal fermée : [fe80::1"},
      {"alice@serveur:", nullptr, nullptr, 0, "Port SSH invalide : "},
      {"alice@serveur:70000", nullptr, nullptr, 0, "Port SSH invalide : 70000"},
      {" @serveur ", nullptr, nullptr, 0, "Adresse SSH incomplète :  @serveur "},
      {"alice@", nullptr, nullptr, 0, "Adresse SSH incomplète : alice@"},
      {"alice@:22", nullptr, nullptr, 0, "Adresse SSH incomplète : alice@:22"},
      {"alice@ser veur", nullptr, nullptr, 0, "Adresse SSH incomplète : alice@ser veur"},
  };
  for (const auto& c : cas) {
    auto r = lire_adresse_ssh(c.adresse);
    if (c.erreur) {
      // A fatal assertion leaves the test at once, so erreur() is read only from a failed result.
      ASSERT_FALSE(r) << c.adresse;
      EXPECT_EQ(r.erreur().texte, c.erreur);
    } else {
      ASSERT_TRUE(r) << c.adresse << " : " << r.erreur().texte;
      // The extra parentheses keep the preprocessor from splitting the braced list at its commas
      // into several macro arguments.
      EXPECT_EQ(*r, (CibleSsh{c.utilisateur, c.hote, c.port})) << c.adresse;
    }
  }
  auto r = lire_adresse_ssh("serveur");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.erreur().texte, sans_arobase);
}

TEST(ServeurSsh, CodesEtContenus) {
  const std::string charge = R"({"cle":")" + std::string(CLE) +
                             R"(","port":8642,"empreintes":["SHA256:a"],"version":"0.3.1","nom":"Mon serveur"})";
  // Raw JSON loses the spaces of the name; the base64 form broken over lines and padded reads the same.
  auto brut = lire_code_appairage(charge);
  ASSERT_TRUE(brut);
  EXPECT_EQ(brut->nom, "Monserveur");
  std::string code = "qel-appairage:" + base64_url(charge);
  // The prefix takes 14 characters, so the break lands after the sixth base64 character, inside
  // the data.
  code.insert(20, "\n  ");
  auto b64 = lire_code_appairage(code + "==");
  ASSERT_TRUE(b64) << b64.erreur().texte;
  EXPECT_EQ(b64->nom, "Mon serveur");
  EXPECT_EQ(b64->port, 8642);
  EXPECT_EQ(b64->empreintes, std::vector<std::string>{"SHA256:a"});

  // The prefix is case-sensitive.
  EXPECT_EQ(erreur_de(lire_code_appairage("QEL-APPAIRAGE:" + base64_url(charge))),
            "Ce n’est pas un code d’appairage de Qel (il commence par « qel-appairage: »).");
  // 21 characters are five groups of four plus one; a lone character carries six bits, too few for
  // a byte.
  EXPECT_EQ(erreur_de(lire_code_appairage("qel-appairage:" + base64_url(charge).substr(0, 21))),
            "Le code d’appairage est incomplet ou abîmé : recopiez-le en entier.");
  // Four characters is a valid length, so the refusal comes from '+', which belongs to the
  // standard alphabet and not to the URL-safe one.
  EXPECT_EQ(erreur_de(lire_code_appairage("qel-appairage:ab+c")),
            "Le code d’appairage est incomplet ou abîmé : recopiez-le en entier.");

  const std::string sans_cle = "Le code d’appairage ne contient pas de clé valable.";
  const std::string sans_port = "Le code d’appairage ne contient pas de port.";
  struct Cas {
    std::string json;
    std::string erreur;
  };
  // A bare member without braces, so that each row can add its own port after a valid key.
  const std::string k = std::string(R"("cle":")") + CLE + R"(")";
  // A key of 15 bytes is too short, while the 16 of CLE pass. "key" replaces a "cle" that is not a
  // string, but not one that is merely too short. The \r\n in the raw literal are JSON escapes:
  // the line break exists only after parsing, and the key is refused for it. Ports must be whole
  // numbers from 1 to 65535, as a number or as decimal text with an optional plus sign.
  const Cas cas[] = {
      {"{pas du json", "Le code d’appairage est illisible."},
      {"[1]", sans_cle},
      {R"({"cle":"quinze-octets15","port":1})", sans_cle},
      {R"({"cle":1,"key":"une-cle-assez-longue","port":1})", ""},
      {R"({"cle":"courte","key":"une-cle-assez-longue","port":1})", sans_cle},
      {R"({"cle":"une-cle-assez-longue\r\nX: y","port":1})", sans_cle},
      {"{" + k + R"(,"port":0})", sans_port},
      {"{" + k + R"(,"port":65536})", sans_port},
      {"{" + k + R"(,"port":-1})", sans_port},
      {"{" + k + R"(,"port":8642.5})", sans_port},
      {"{" + k + R"(,"port":"abc"})", sans_port},
      {"{" + k + R"(,"port":"+"})", sans_port},
      {"{" + k + R"(,"port":"8642"})", ""},
      {"{" + k + R"(,"port":"+8642"})", ""},
  };
  for (const auto& c : cas) EXPECT_EQ(erreur_de(lire_contenu_appairage(c.json)), c.erreur) << c.json;

  // Lists are not merged: the single string "empreinte" wins over both English names, becomes a
  // list of one, and the empty "empreintes" does not block it.
  auto e = lire_contenu_appairage("{" + k +
                                  R"(,"port":1,"empreintes":[],"fingerprints":["SHA256:x"],"fingerprint":"f",)"
                                  R"("empreinte":"e"})");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->empreintes, std::vector<std::string>{"e"});
}

TEST(ServeurSsh, NomEtVersionDuServeurCourtsEtInertes) {
  // A hostile answer: a name of 300,000 characters laced with controls and bidirectional overrides.
  std::string nom = "Mon\u200f serveur", attendu = "Mon serveur";
  for (int i = 0; i < 60'000; ++i) nom += "é\u202e\x1b\u2066\r";
  // 11 characters of "Mon serveur" plus 69 make 80, the cap on the name. It counts characters, not
  // bytes (é takes two in UTF-8), and counts them after the controls are removed.
  for (int i = 0; i < 69; ++i) attendu += "é";
  const std::string json = nlohmann::json{{"cle", std::string(CLE)},
                                          {"port", 8642},
                                          {"nom", nom},
                                          {"version", "1.2.3\u202e" + std::string(200'000, '9')}}
                               .dump();
  auto c = lire_contenu_appairage(json);
  ASSERT_TRUE(c);
  EXPECT_EQ(*c->nom, attendu);
  // The version is capped at 64: five characters of "1.2.3" and 59 nines.
  EXPECT_EQ(*c->version, "1.2.3" + std::string(59, '9'));
}

TEST(ServeurSsh, SortiesDeLaCommande) {
  const std::string json = R"({"cle":")" + std::string(CLE) + R"(","port":8642})";
  const std::string absent = "Qel n’est pas installé sur ce serveur pour cet utilisateur (commande qel introuvable).";
  const std::string ancien =
      "Qel, sur le serveur, ne connaît pas encore « qel appairer » : mettez-le à jour (Qel 0.2.2 ou plus récent).";
  struct Cas {
    ssh::SortieCommande s;
    std::string erreur;
  };
  // The JSON may sit indented between other lines ending in CRLF. Exit code 0 without any JSON
  // reads as a missing command, like 127, whereas a line opening with a brace but malformed is
  // reported as unreadable. Other failures quote the first non-blank line of the error output, cut
  // at 200 characters, and a missing exit code shows as 255. The escape row is split into adjacent
  // literals because \x swallows every hex digit after it: \x01 followed by "fin" would absorb the
  // f.
  const Cas cas[] = {
      {{"journal\r\n   " + json + "\r\nfin\n", "", 0}, ""},
      {{json, "", 0}, ""},
      {{"", "sh: qel: not found", 127}, absent},
      {{"config introuvable\n", "", 0}, absent},
      {{"", "qel: error: argument commande: invalid choice: 'appairer'", 2}, ancien},
      {{"", "\n   Boum : erreur\nsuite", 3}, "« qel appairer » a échoué sur le serveur (code 3) :    Boum : erreur"},
      // Terminal escapes, bidirectional overrides and bytes that are not UTF-8 never reach the message.
      {{"",
        "\x1b]0;titre\x07\x1b[2J\x1b[31mrouge\xff\u202e\x01"
        "fin\x9b"
        "1m\nsuite",
        3},
       "« qel appairer » a échoué sur le serveur (code 3) : ]0;titre[2J[31mrouge\uFFFDfin\uFFFD1m"},
      {{"", std::string(300, 'x'), 4}, "« qel appairer » a échoué sur le serveur (code 4) : " + std::string(200, 'x')},
      {{"", "", std::nullopt}, "« qel appairer » a échoué sur le serveur (code 255) : "},
      {{"", "", std::nullopt, true}, "La commande sur le serveur ne répond pas (60 s)."},
      {{"{pas du json", "", 0}, "Le code d’appairage est illisible."},
  };
  for (const auto& c : cas) EXPECT_EQ(erreur_de(lire_sortie_appairage(c.s)), c.erreur) << c.s.sortie << c.s.erreurs;
}
