// The SSH engine's pieces that need no server: fingerprints, the known_hosts reader, labels and error texts.
#include <openssl/hmac.h>
#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "lib/base64.h"
#include "ssh/ssh.h"

using namespace qel;
using namespace qel::ssh;

namespace {

// The reference form, with its prefix and no padding; the rows below vary it.
const std::string F = "SHA256:uNiVztksCsDhcc0u9e8BujQXVUpKZIDTMczCvj3tD2s";

TEST(Empreintes, NormalisationEtCasLimites) {
  struct Cas {
    std::string a, b;
    bool egales;
  };
  // Surrounding spaces, trailing = signs and a missing or repeated prefix make no difference. Case
  // does, in the prefix as in the digest, since base64 letters of different case are different
  // values. A fingerprint with nothing left after this trimming equals nothing, not even itself:
  // two absent values must not pass for a match.
  const std::vector<Cas> cas = {
      {F, F, true},
      {"  " + F + "==  ", F, true},
      {"uNiVztksCsDhcc0u9e8BujQXVUpKZIDTMczCvj3tD2s", F, true},
      {"SHA256:SHA256:uNiVztksCsDhcc0u9e8BujQXVUpKZIDTMczCvj3tD2s", F, true},
      {"sha256:uNiVztksCsDhcc0u9e8BujQXVUpKZIDTMczCvj3tD2s", F, false},
      {"SHA256:", "SHA256:", false},
      {"===", "", false},
      {"   ", "   ", false},
      {"SHA256:unIVztksCsDhcc0u9e8BujQXVUpKZIDTMczCvj3tD2s", F, false},
  };
  for (const auto& c : cas) EXPECT_EQ(empreintes_egales(c.a, c.b), c.egales) << c.a << " / " << c.b;
}

TEST(Empreintes, FormeOpenSsh) {
  // What `ssh-keygen -lf -E sha256` prints for this key.
  auto blob = depuis_base64("AAAAC3NzaC1lZDI1NTE5AAAAIBRzf4F4aSJfQ8asJHJxsdLotXpD4cibDJz27h79KudQ");
  ASSERT_TRUE(blob);
  // The digest is taken over the decoded blob, not its base64 text, and is written without the
  // final = sign.
  EXPECT_EQ(empreinte_blob(*blob), "SHA256:OsMdSKLoklXu+4mGEZ+GxpOo714dTVXvuqrJNUFJ0S8");
}

TEST(MessageErreurConnexion, Regles) {
  // Rules look for known fragments inside the text, so a prefix such as "Socket error:" does not
  // hide the cause, and capitals are still recognised. A text that matches no rule is quoted as it
  // is, except an empty or blank one, which gets the protocol message.
  const std::vector<std::pair<std::string, std::string>> cas = {
      {"Connection refused", "connexion refusée (le service SSH tourne-t-il sur ce port ?)."},
      {"could not resolve to any address: Name or service not known",
       "adresse introuvable (vérifiez le nom du serveur)."},
      {"getaddrinfo: nodename nor servname provided", "adresse introuvable (vérifiez le nom du serveur)."},
      {"DNS LOOKUP failed", "adresse introuvable (vérifiez le nom du serveur)."},
      {"Network is unreachable", "serveur injoignable (réseau ou pare-feu)."},
      {"Connection timed out", "serveur injoignable (réseau ou pare-feu)."},
      {"Permission denied", "accès refusé par le système."},
      {"Receiving banner: too large banner", "le serveur ne répond pas comme un serveur SSH (vérifiez le port)."},
      {"Socket error: Connection reset by peer", "le serveur a coupé la connexion."},
      {"kex error : no match for method kex algos", "le serveur ne propose aucun chiffrement que Qel Doveroz accepte."},
      // A hostile server's malformed packets and empty key exchange offer: no English, no empty quotes.
      {"read_packet(): Packet len too high(4294967280 fffffff0)", "le serveur ne suit pas le protocole SSH."},
      {"", "le serveur ne suit pas le protocole SSH."},
      {" \n", "le serveur ne suit pas le protocole SSH."},
      {"Something else", "la connexion SSH a échoué (« Something else »)."},
  };
  for (const auto& [texte, attendu] : cas) EXPECT_EQ(message_erreur_connexion(texte), attendu) << texte;
  // Fixed English texts whatever the locale, so that the rules above still apply under a French desktop.
  EXPECT_EQ(message_erreur_connexion(texte_errno_connexion(ECONNREFUSED)),
            "connexion refusée (le service SSH tourne-t-il sur ce port ?).");
  EXPECT_EQ(message_erreur_connexion(texte_errno_connexion(EHOSTUNREACH)), "serveur injoignable (réseau ou pare-feu).");
}

TEST(Textes, LibellesEtPhrases) {
  // Port 22 is left out of the label; another port is appended, and the IPv6 host then takes
  // brackets so that its own colons stay distinct from the port's.
  EXPECT_EQ(libelle_ssh({"marie", "serveur.example", 22}), "marie@serveur.example");
  EXPECT_EQ(libelle_ssh({"marie", "fd00::1", 2222}), "marie@[fd00::1]:2222");
  EXPECT_EQ(textes::injoignable("marie@h:2222", "x"), "Impossible de joindre marie@h:2222 en SSH : x");
  EXPECT_EQ(textes::delai_depasse("h"),
            "Le serveur h ne répond pas (délai dépassé). Vérifiez l’adresse et votre connexion.");
  // known_hosts uses the bare name for port 22 and the bracketed form for other ports; the verdict
  // test below looks up a name of that second kind.
  EXPECT_EQ(nom_known_hosts("h", 22), "h");
  EXPECT_EQ(nom_known_hosts("h", 2222), "[h]:2222");
}

TEST(DossierPersonnel, HomeVideDonneLeDossierDuCompte) {
  const char* avant = std::getenv("HOME");
  // Copied before setenv, which may invalidate the pointer returned by getenv.
  std::string garde = avant ? avant : "";
  setenv("HOME", "", 1);
  auto d = dossier_personnel();
  setenv("HOME", "/nulle-part", 1);
  auto d2 = dossier_personnel();
  // HOME is put back before the assertions: a failing ASSERT returns immediately and would leave
  // the changed value to the tests that follow.
  setenv("HOME", garde.c_str(), 1);
  ASSERT_TRUE(d);
  EXPECT_NE(*d, "");
  EXPECT_EQ(d2, "/nulle-part");
}

// Builds the hashed host field of known_hosts: |1|, the salt in base64, then the HMAC-SHA1 of the
// name. The salt is the HMAC key and the name its message; swapping them would give a field that
// never matches.
std::string hache(const std::string& nom, const std::vector<uint8_t>& sel) {
  unsigned char sortie[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  HMAC(EVP_sha1(), sel.data(), static_cast<int>(sel.size()), reinterpret_cast<const unsigned char*>(nom.data()),
       nom.size(), sortie, &n);
  // Only the n bytes written (20 for SHA-1) are encoded, as the buffer is sized for the largest
  // digest.
  return "|1|" + base64(sel) + "|" + base64(sortie, n);
}

TEST(KnownHosts, Verdicts) {
  const std::string cle = "AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9okWi0dh2l9GKJl";
  const std::string autre = "AAAAC3NzaC1lZDI1NTE5AAAAIHmJ+jqX0fFzT4W8cWB7ZFlEkz4JkXn0qvJvq8zqJ6xB";
  const auto blob = *depuis_base64(cle);
  const std::string nom = "[127.0.0.1]:2222";
  // Parentheses give 20 bytes of value 7; braces would give a vector of two elements. A fixed salt
  // keeps the hashed lines identical from run to run.
  const std::vector<uint8_t> sel(20, 7);
  struct Cas {
    const char* quoi;
    std::string contenu;
    VerdictCle attendu;
  };
  // Only a line for this exact name and key type counts: a bare host does not cover port 2222, and
  // another type is skipped rather than seen as a change. A different key of the same type gives
  // "changee" even when the right key follows on the next line. An unreadable key is ignored, and
  // content that is not UTF-8 yields "inconnue" although its second line would match.
  const std::vector<Cas> cas = {
      {"vide", "", VerdictCle::inconnue},
      {"en clair", "# commentaire\nautre.example ssh-ed25519 " + autre + "\n" + nom + " ssh-ed25519 " + cle + "\n",
       VerdictCle::connue},
      {"liste de motifs, CRLF", "x.example," + nom + " ssh-ed25519 " + cle + " commentaire\r\n", VerdictCle::connue},
      {"haché", hache(nom, sel) + " ssh-ed25519 " + cle + "\n", VerdictCle::connue},
      {"haché pour un autre nom", hache("[127.0.0.1]:22", sel) + " ssh-ed25519 " + cle + "\n", VerdictCle::inconnue},
      {"hôte nu pour un autre port", "127.0.0.1 ssh-ed25519 " + cle + "\n", VerdictCle::inconnue},
      {"autre type ignoré", nom + " ssh-rsa " + autre + "\n", VerdictCle::inconnue},
      {"autre clé du même type", nom + " ssh-ed25519 " + autre + "\n" + nom + " ssh-ed25519 " + cle + "\n",
       VerdictCle::changee},
      {"ligne commentée", "#" + nom + " ssh-ed25519 " + autre + "\n", VerdictCle::inconnue},
      {"clé illisible", nom + " ssh-ed25519 !!!\n", VerdictCle::inconnue},
      {"pas de l’UTF-8", "\xff\xfe\n" + nom + " ssh-ed25519 " + cle + "\n", VerdictCle::inconnue},
  };
  for (const auto& c : cas) EXPECT_EQ(verdict_known_hosts(c.contenu, nom, "ssh-ed25519", blob), c.attendu) << c.quoi;
}

}  // namespace
