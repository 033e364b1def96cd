// The pieces of the SSH engine that need no connection: fingerprints, the known_hosts reader, labels, texts.
#include <netdb.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "lib/base64.h"
#include "lib/texte.h"
#include "ssh/ssh.h"

namespace qel::ssh {

namespace {

// Placeholders are filled from left to right. Inserted values are not scanned again, so a host
// name that itself contains {} cannot consume the next value. Placeholders left over once the
// values run out stay in the text as they are.
std::string remplir(std::string_view modele, std::initializer_list<std::string_view> valeurs) {
  std::string s;
  auto v = valeurs.begin();
  for (size_t i = 0; i < modele.size(); ++i) {
    // The two-character compare is clamped at the end of the template, so a lone final brace is
    // copied like any other character.
    if (modele.compare(i, 2, "{}") == 0 && v != valeurs.end()) {
      s += *v++;
      ++i;
    } else {
      s += modele[i];
    }
  }
  return s;
}

// Returns a view into the caller's text, so that text must outlive the result. "SHA256:abc=" and
// "abc" both come out as "abc", while a bare "SHA256:" comes out empty.
std::string_view normaliser_empreinte(std::string_view s) {
  s = rogner(s);
  while (s.starts_with("SHA256:")) s.remove_prefix(7);
  while (!s.empty() && s.back() == '=') s.remove_suffix(1);
  return s;
}

// Empty pieces are kept: "a,,b" gives "a", "" and "b", and an empty text gives one empty piece.
// Callers can therefore read the first piece without checking. The pieces are views into the
// argument.
std::vector<std::string_view> couper(std::string_view s, char c) {
  std::vector<std::string_view> parts;
  size_t debut = 0;
  for (;;) {
    size_t fin = s.find(c, debut);
    parts.push_back(s.substr(debut, fin == std::string_view::npos ? std::string_view::npos : fin - debut));
    if (fin == std::string_view::npos) return parts;
    debut = fin + 1;
  }
}

// "|1|salt|hash": HMAC-SHA1 keyed with the salt over the host name equals the hash.
bool motif_hache_correspond(std::string_view motif, std::string_view nom) {
  // The caller has already matched the three-character prefix "|1|", so what remains must be
  // exactly the salt and the hash.
  auto parts = couper(motif.substr(3), '|');
  if (parts.size() != 2) return false;
  auto sel = depuis_base64(parts[0]);
  auto hache = depuis_base64(parts[1]);
  if (!sel || !hache || hache->size() != SHA_DIGEST_LENGTH) return false;
  unsigned char calcul[EVP_MAX_MD_SIZE];
  unsigned int taille = 0;
  if (!HMAC(EVP_sha1(), sel->data(), static_cast<int>(sel->size()), reinterpret_cast<const unsigned char*>(nom.data()),
            nom.size(), calcul, &taille))
    return false;
  // The length is compared first, so the bytes read from the buffer are only those the HMAC wrote.
  return taille == hache->size() && std::equal(hache->begin(), hache->end(), calcul);
}

// One match in the comma-separated list is enough. A plain name must equal the whole text, port
// brackets included.
bool hote_correspond(std::string_view motifs, std::string_view nom) {
  for (auto motif : couper(motifs, ',')) {
    if (motif.starts_with("|1|") ? motif_hache_correspond(motif, nom) : motif == nom) return true;
  }
  return false;
}

}  // namespace

// An IPv6 address is bracketed so that its colons cannot be confused with the port's: user "u",
// host "::1" and port 2222 give "u@[::1]:2222". Port 22 is left out.
std::string libelle_ssh(const CibleSsh& c) {
  std::string hote = c.hote.find(':') != std::string::npos ? "[" + c.hote + "]" : c.hote;
  std::string s = c.utilisateur + "@" + hote;
  if (c.port != 22) s += ":" + std::to_string(c.port);
  return s;
}

// Two empty fingerprints are not equal, so a missing value can never pass for a match. Testing one
// side suffices, since equality then makes the other non-empty too.
bool empreintes_egales(std::string_view a, std::string_view b) {
  auto na = normaliser_empreinte(a);
  return !na.empty() && na == normaliser_empreinte(b);
}

// The 32 bytes of the digest encode to 44 base64 characters, the last being padding, so 43 remain
// after the prefix, the form OpenSSH displays.
std::string empreinte_blob(const std::vector<uint8_t>& blob) {
  unsigned char condensat[SHA256_DIGEST_LENGTH];
  SHA256(blob.data(), blob.size(), condensat);
  std::string b = base64(condensat, sizeof condensat);
  while (!b.empty() && b.back() == '=') b.pop_back();
  return "SHA256:" + b;
}

// The first group of words found decides, so the order of the tests matters: "Connection reset
// during key exchange" is reported as a cut connection, not as a cipher mismatch.
std::string message_erreur_connexion(std::string_view texte) {
  std::string bas(texte);
  // Only ASCII letters are lowered, which leaves the bytes of UTF-8 characters intact. The words
  // searched below must therefore be in lower case.
  std::transform(bas.begin(), bas.end(), bas.begin(),
                 [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
  auto contient = [&](std::initializer_list<const char*> mots) {
    return std::any_of(mots.begin(), mots.end(), [&](const char* m) { return bas.find(m) != std::string::npos; });
  };
  if (contient({"refused"})) return "connexion refusée (le service SSH tourne-t-il sur ce port ?).";
  if (contient({"resolve", "lookup", "name or service", "nodename"}))
    return "adresse introuvable (vérifiez le nom du serveur).";
  if (contient({"unreachable", "timed out"})) return "serveur injoignable (réseau ou pare-feu).";
  // The library's own words are English: what they say is told in French, and anything else is quoted short.
  if (contient({"banner"})) return "le serveur ne répond pas comme un serveur SSH (vérifiez le port).";
  if (contient({"reset", "closed", "disconnect", "eof", "broken pipe"})) return "le serveur a coupé la connexion.";
  if (contient({"kex", "key exchange", "no match for method", "algorithm"}))
    return "le serveur ne propose aucun chiffrement que Qel Doveroz accepte.";
  if (contient({"permission denied"})) return "accès refusé par le système.";
  // A malformed packet, or a key exchange the library gives up on without a word (an empty offer of methods).
  if (contient({"packet", "padding", "mac error"}) || bas.find_first_not_of(" \t\r\n") == std::string::npos)
    return "le serveur ne suit pas le protocole SSH.";
  // The original text is quoted here, not the lowered copy.
  return "la connexion SSH a échoué (" + citer(texte) + ").";
}

std::string raison_canal_refuse(std::string_view texte) {
  // The library's text carries the server's own reason verbatim (any bytes, escapes included): only the
  // standard reason code is read from it.
  constexpr std::string_view REFUS = "Channel opening failure", CODE = "error (";
  if (texte.starts_with(REFUS)) {
    int code = 0;
    // Reading stops at the first non-digit or after nine digits, so the value cannot overflow a
    // 32-bit int. With "error (2)" the code is 2; with no code it stays 0 and takes the default
    // sentence.
    if (auto i = texte.find(CODE); i != std::string_view::npos)
      for (size_t j = i + CODE.size();
           j < texte.size() && j < i + CODE.size() + 9 && texte[j] >= '0' && texte[j] <= '9'; ++j)
        code = code * 10 + (texte[j] - '0');
    switch (code) {
      case 1: return "le serveur l’interdit.";
      case 2: return "le serveur n’a pas pu établir la connexion de son côté.";
      case 3: return "le serveur ne connaît pas ce type de canal.";
      case 4: return "le serveur manque de ressources.";
      default: return "le serveur a refusé d’ouvrir le canal.";
    }
  }
  if (texte.find("exec failed") != std::string_view::npos) return "le serveur a refusé de lancer la commande.";
  return message_erreur_connexion(texte);
}

// These fixed English texts hold words that message_erreur_connexion looks for, such as "refused",
// "unreachable" or "timed out". Rewording one can change the French sentence it leads to.
std::string texte_errno_connexion(int numero) {
  switch (numero) {
    case ECONNREFUSED: return "Connection refused";
    case ENETUNREACH: return "Network is unreachable";
    case EHOSTUNREACH: return "Host is unreachable";
    case ETIMEDOUT: return "Connection timed out";
    case ECONNRESET: return "Connection reset by peer";
    case EADDRNOTAVAIL: return "Cannot assign requested address";
    case EACCES:
    case EPERM: return "Permission denied";
    default: return "Connection failed (error " + std::to_string(numero) + ")";
  }
}

// Builds the name as known_hosts writes it: "h" on port 22, "[h]:2222" on port 2222. Hashed
// entries are computed over this same text.
std::string nom_known_hosts(std::string_view hote, uint16_t port) {
  if (port == 22) return std::string(hote);
  return "[" + std::string(hote) + "]:" + std::to_string(port);
}

// The first line matching both host and key type settles the verdict, and later lines are not
// read. A host listed only with another key type is unknown, not changed.
VerdictCle verdict_known_hosts(std::string_view contenu, std::string_view nom, std::string_view type,
                               const std::vector<uint8_t>& blob) {
  if (!utf8_valide(contenu)) return VerdictCle::inconnue;
  for (auto ligne : couper(contenu, '\n')) {
    if (!ligne.empty() && ligne.back() == '\r') ligne.remove_suffix(1);
    if (ligne.empty() || ligne.front() == '#') continue;
    auto champs = couper(ligne, ' ');
    // The field count is tested first, which keeps the accesses to the type and the key in range.
    if (champs.size() < 3 || !hote_correspond(champs[0], nom) || champs[1] != type) continue;
    auto cle = depuis_base64(champs[2]);
    if (!cle) return VerdictCle::inconnue;
    return *cle == blob ? VerdictCle::connue : VerdictCle::changee;
  }
  return VerdictCle::inconnue;
}

std::optional<std::string> dossier_personnel() {
  if (const char* h = std::getenv("HOME"); h && *h) return std::string(h);
  // The passwd strings point into this buffer, so the directory is copied into a string before
  // returning.
  std::vector<char> tampon(16384);
  passwd pw{};
  passwd* trouve = nullptr;
  // A user without an entry also yields 0, with a null result pointer, hence the second test.
  if (getpwuid_r(getuid(), &pw, tampon.data(), tampon.size(), &trouve) == 0 && trouve && pw.pw_dir && *pw.pw_dir)
    return std::string(pw.pw_dir);
  return std::nullopt;
}

std::vector<std::string> cles_par_defaut() {
  std::vector<std::string> cles;
  auto home = dossier_personnel();
  if (!home) return cles;
  // This order is kept in the result, and absent files are skipped.
  for (const char* nom : {"id_ed25519", "id_ecdsa", "id_rsa"}) {
    std::string chemin = *home + "/.ssh/" + nom;
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file counts, while a directory of that
    // name does not.
    if (stat(chemin.c_str(), &st) == 0 && S_ISREG(st.st_mode)) cles.push_back(chemin);
  }
  return cles;
}

namespace textes {
std::string delai_depasse(std::string_view hote) {
  return remplir("Le serveur {} ne répond pas (délai dépassé). Vérifiez l’adresse et votre connexion.", {hote});
}
std::string identite_changee(std::string_view hote, std::string_view empreinte) {
  return remplir(
      "L’identité du serveur {} a changé ({}). Par sécurité, Qel Doveroz refuse de s’y connecter. Si vous avez "
      "réinstallé le serveur, appairez-le de nouveau ; sinon, ne continuez pas.",
      {hote, empreinte});
}
std::string injoignable(std::string_view libelle, std::string_view phrase) {
  return remplir("Impossible de joindre {} en SSH : {}", {libelle, phrase});
}
std::string commande_refusee(std::string_view detail) {
  return remplir("La commande n’a pas pu être lancée sur le serveur : {}", {detail});
}
std::string tunnel_refuse(std::string_view detail) {
  return remplir("Le serveur refuse le tunnel vers l’API de Qel : {}", {detail});
}
// Rebuilds the full sentence for code 1 and compares it whole, so the argument must be the
// unaltered result of tunnel_refuse. Rewording either function keeps both sides in step.
bool tunnel_interdit(std::string_view texte_tunnel) {
  // The code "administratively prohibited", as `raison_canal_refuse` says it.
  return texte_tunnel == tunnel_refuse(raison_canal_refuse("Channel opening failure: error (1)"));
}
}  // namespace textes

}  // namespace qel::ssh
