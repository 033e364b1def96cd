/*
 * Connects to a gateway at a typed address with an API key. Address and key are cleaned and
 * checked first, then the gateway must answer; only after that are the record written, the key
 * stored and the live connection switched, in that order. Name resolution and file writing go
 * through `bloquant`, and the resolver is passed in, so the address check does not depend on the
 * system's.
 */
#include "distant/direct.h"

#include <arpa/inet.h>
#include <netdb.h>

#include "distant/api_distante.h"
#include "distant/changement.h"
#include "distant/secrets.h"
#include "http/adresse.h"
#include "lib/texte.h"
#include "lib/url.h"

namespace qel::distant {

namespace {

bool ip_litterale(const std::string& hote) {
  in_addr v4{};
  in6_addr v6{};
  return ::inet_pton(AF_INET, hote.c_str(), &v4) == 1 || ::inet_pton(AF_INET6, hote.c_str(), &v6) == 1;
}

// Counts code points, not bytes: "é" counts once. A byte that starts no valid sequence has length
// 0 and counts as one, which also keeps the loop moving.
size_t nombre_caracteres(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++n) {
    const size_t l = point_code(s, i).longueur;
    i += l ? l : 1;
  }
  return n;
}

}  // namespace

const Resolveur& resolveur_systeme() {
  static const Resolveur r = [](const std::string& hote) -> std::optional<std::vector<std::string>> {
    addrinfo indices{};
    indices.ai_family = AF_UNSPEC;
    // One socket type, or the same address would come back once for each type.
    indices.ai_socktype = SOCK_STREAM;
    addrinfo* liste = nullptr;
    if (::getaddrinfo(hote.c_str(), "80", &indices, &liste) != 0) return std::nullopt;
    std::vector<std::string> ips;
    for (addrinfo* a = liste; a; a = a->ai_next) {
      char texte[INET6_ADDRSTRLEN] = {};
      const void* octets = a->ai_family == AF_INET
                               ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr)
                               : static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr);
      if (::inet_ntop(a->ai_family, octets, texte, sizeof texte)) ips.emplace_back(texte);
    }
    ::freeaddrinfo(liste);
    if (ips.empty()) return std::nullopt;
    return ips;
  };
  return r;
}

std::string nettoyer_adresse(std::string_view url) {
  std::string_view v = rogner_unicode(url);
  while (!v.empty() && v.back() == '/') v.remove_suffix(1);
  return std::string(v);
}

Vide verifier_adresse_directe(const std::string& url, const Resolveur& resoudre) {
  const auto separateur = url.find("://");
  if (separateur == std::string::npos)
    return Erreur("Indiquez une adresse complète, par exemple http://10.0.0.1:8642.");
  const std::string schema = url.substr(0, separateur);
  if (schema != "http" && schema != "https")
    return Erreur("Adresse non prise en charge : " + schema + ":// (http ou https).");
  // The host the HTTP client will really connect to, read by its own parser.
  auto analyse = analyser_url(url);
  if (!analyse) return Erreur("Indiquez une adresse complète, par exemple http://10.0.0.1:8642.");
  if (analyse->identifiants)
    return Erreur(
        "L’adresse ne peut pas contenir d’identifiants avant « @ » : indiquez seulement le serveur et "
        "son port, par exemple http://10.0.0.1:8642.");
  // The key is encrypted over https, so the host may be public and is not resolved here.
  if (schema == "https") return {};
  std::string hote = analyse->hote;
  // `inet_pton` takes no brackets: "[::1]" must become "::1" to be seen as a literal.
  if (hote.size() >= 2 && hote.front() == '[' && hote.back() == ']') hote = hote.substr(1, hote.size() - 2);
  std::vector<std::string> adresses;
  if (ip_litterale(hote)) {
    adresses.push_back(hote);
  } else {
    auto resolues = resoudre(hote);
    if (!resolues || resolues->empty()) return Erreur("Adresse introuvable : " + hote);
    adresses = std::move(*resolues);
  }
  // One public address among several is enough to refuse, since the client could connect to any of
  // them.
  for (const auto& ip : adresses)
    if (!http::ip_privee(ip)) return Erreur(std::string(http::TEXTE_CLE_EN_CLAIR));
  return {};
}

Resultat<std::string> verifier_cle_directe(std::string_view cle) {
  std::string_view v = rogner_unicode(cle);
  if (nombre_caracteres(v) < 16) return Erreur("La clé de l’API est trop courte (16 caractères au moins).");
  // Unsigned matters: as signed values, the bytes of accented letters would be negative and pass
  // for control characters.
  for (unsigned char c : v)
    if (c < 0x20 || c == 0x7f)
      return Erreur(
          "La clé de l’API contient un saut de ligne ou un autre caractère de contrôle : recopiez-la "
          "sans rien d’autre.");
  return std::string(v);
}

awaitable<Vide> connecter_direct(Connexion& connexion, passerelle::Passerelle& passerelle, std::string url_tapee,
                                 std::string cle_tapee, const Resolveur& resoudre) {
  const std::string url = nettoyer_adresse(url_tapee);
  // Captures by reference hold because the coroutine waits for the check; `resoudre` belongs to
  // the caller and must outlive that wait.
  auto verifier = [&url, &resoudre] { return verifier_adresse_directe(url, resoudre); };
  QEL_CO_ESSAYER_VIDE(co_await bloquant(verifier));
  QEL_CO_ESSAYER(cle, verifier_cle_directe(cle_tapee));

  const std::string poste = nom_poste();
  QEL_CO_ESSAYER(version, co_await verifier_api_distante(url, cle, poste));

  Reglage r;
  r.mode = ModeConnexion::direct;
  r.url = url;
  r.version = version;
  const fs::path dossier = connexion.chemins.dossier_app;
  auto ecrire = [&dossier, &r] { return ecrire_serveur(dossier, r); };
  // A failed write returns here, with the keyring and the live connection still untouched.
  QEL_CO_ESSAYER_VIDE(co_await bloquant(ecrire));

  const std::string compte = compte_cle_api(r);
  // A keyring failure does not stop the connection: `ecrire_secret` keeps the key in memory, and
  // the result travels on in `trousseau_ok`.
  const bool trousseau_ok = co_await ecrire_secret(compte, cle);
  NouvelleConnexion nouvelle{url, cle, version, nullptr, trousseau_ok};
  co_await changer_connexion(connexion, passerelle, std::move(nouvelle));
  co_return Vide{};
}

}  // namespace qel::distant
