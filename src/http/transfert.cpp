#include "http/transfert.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <memory>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include "http/adresse.h"
#include "lib/plantage.h"
#include "lib/texte.h"

namespace qel::http::detail {

namespace {

// Neither may break the request's framing.
// The final reply is a refusal whose body is read only up to `corps_refus_max`.
bool refus_borne(const Transfert& t) {
  return t.requete.corps_refus_max && (t.reponse.statut < 200 || t.reponse.statut > 299);
}

bool texte_entete_valide(std::string_view v) {
  return std::none_of(v.begin(), v.end(), [](unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7f; });
}

bool entete_valide(const EnTete& e) {
  return !e.first.empty() && e.first.find(':') == std::string::npos && texte_entete_valide(e.first) &&
         texte_entete_valide(e.second);
}

const std::string* entete_recu(const Reponse& r, std::string_view nom) {
  for (const auto& [n, v] : r.entetes)
    if (n == nom) return &v;
  return nullptr;
}

// Room left after a body whose size is announced: what a parser reading a little past the end needs.
constexpr size_t MARGE_CORPS = 64;

// The reply's headers are complete: decides whether it is the final one and whether its transfer goes on.
bool fin_des_entetes(Transfert& t) {
  long statut = 0;
  curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &statut);
  const bool suivie = t.requete.redirections > 0 && statut >= 300 && statut < 400 && entete_recu(t.reponse, "location");
  // 1xx answers, a proxy's CONNECT answer (no status here) and followed redirects are not the reply.
  if (statut < 200 || suivie) return true;
  t.entetes_finaux = true;
  t.reponse.statut = static_cast<uint16_t>(std::min(statut, 65535L));
  const bool vers_flux = t.requete.flux && statut < 300;
  if (t.requete.refuser_erreurs && statut >= 400) {
    t.panne = Panne::statut;
    return false;
  }
  // An announced size past the cap is refused before any of the body comes (compressed sizes say nothing). A
  // bounded refusal is read up to its bound whatever it announces.
  if (const std::string* longueur = entete_recu(t.reponse, "content-length");
      longueur && !refus_borne(t) && t.requete.methode != "HEAD" && !entete_recu(t.reponse, "content-encoding")) {
    uint64_t annonce = 0;
    const char* fin = longueur->data() + longueur->size();
    auto [lu, erreur] = std::from_chars(longueur->data(), fin, annonce);
    const bool trop =
        erreur == std::errc::result_out_of_range || (erreur == std::errc() && annonce > t.requete.corps_max);
    if (lu == fin && trop) {
      t.panne = Panne::trop_volumineux;
      return false;
    }
    // The body's room at once, and a little past it for the JSON readers' padding: grown while it comes, a large
    // one would be copied at each doubling, into memory never touched before.
    if (lu == fin && erreur == std::errc() && !vers_flux)
      t.reponse.corps.reserve(static_cast<size_t>(annonce) + MARGE_CORPS);
  }
  t.vers_flux = vers_flux;
  if (t.vers_flux && t.requete.sur_entetes) t.requete.sur_entetes(t.reponse.entetes);
  return true;
}

size_t sur_entete(char* donnees, size_t taille, size_t nombre, void* contexte) {
  return sans_exception([&]() -> size_t {
    auto& t = *static_cast<Transfert*>(contexte);
    const size_t n = taille * nombre;
    std::string_view ligne(donnees, n);
    if (ligne.starts_with("HTTP/")) {
      t.reponse.entetes.clear();  // a new reply: after a 100 Continue, a redirect, a proxy's answer
      return n;
    }
    if (ligne == "\r\n" || ligne == "\n") return fin_des_entetes(t) ? n : 0;
    auto deux_points = ligne.find(':');
    if (deux_points != std::string_view::npos) {
      std::string nom(ligne.substr(0, deux_points));
      std::transform(nom.begin(), nom.end(), nom.begin(), [](unsigned char c) { return std::tolower(c); });
      t.reponse.entetes.emplace_back(std::move(nom), std::string(rogner(ligne.substr(deux_points + 1))));
    }
    return n;
  });
}

size_t sur_corps(char* donnees, size_t taille, size_t nombre, void* contexte) {
  return sans_exception([&]() -> size_t {
    auto& t = *static_cast<Transfert*>(contexte);
    const size_t n = taille * nombre;
    if (t.entetes_finaux && refus_borne(t)) {
      const size_t garde = std::min(n, *t.requete.corps_refus_max - std::min(t.recu, *t.requete.corps_refus_max));
      t.reponse.corps.append(donnees, garde);
      t.recu += garde;
      if (t.recu < *t.requete.corps_refus_max) return n;
      t.refus_tronque = true;
      return 0;
    }
    // recu never passes corps_max, so the difference cannot wrap.
    if (n > t.requete.corps_max - t.recu) {
      t.panne = Panne::trop_volumineux;
      return 0;
    }
    t.recu += n;
    if (t.vers_flux)
      t.requete.flux(std::string_view(donnees, n));
    else
      t.reponse.corps.append(donnees, n);
    return n;
  });
}

// Adds the request's extra authorities to the store libcurl's OpenSSL context verifies with.
CURLcode sur_contexte_tls(CURL*, void* contexte_ssl, void* contexte) {
  return sans_exception([&]() -> CURLcode {
    auto& t = *static_cast<Transfert*>(contexte);
    X509_STORE* magasin = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(contexte_ssl));
    const std::string& pem = *t.requete.racine_en_plus;
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
    if (!bio || !magasin) return CURLE_SSL_CERTPROBLEM;
    // A file with no certificate in it adds nothing: the system's authorities still decide.
    while (X509* certificat = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
      X509_STORE_add_cert(magasin, certificat);
      X509_free(certificat);
    }
    ERR_clear_error();
    return CURLE_OK;
  });
}

// Called once the connection is made, before the request is written.
int avant_envoi(void* contexte, char* ip_pair, char*, int, int) {
  return sans_exception([&]() -> int {
    auto& t = *static_cast<Transfert*>(contexte);
    const std::string_view ip = ip_pair ? ip_pair : "";
    if ((t.requete.pair_local || t.autorite_test) && !ip_boucle_locale(ip)) {
      t.panne = Panne::pair_refuse;
      return CURL_PREREQFUNC_ABORT;
    }
    if (t.requete.pair_prive && !ip_privee(ip)) {
      t.panne = Panne::pair_public;
      return CURL_PREREQFUNC_ABORT;
    }
    return CURL_PREREQFUNC_OK;
  });
}

Panne panne_de(CURLcode code) {
  switch (code) {
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_BAD_FUNCTION_ARGUMENT: return Panne::requete_invalide;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return Panne::resolution;
    case CURLE_COULDNT_CONNECT: return Panne::connexion;
    case CURLE_OPERATION_TIMEDOUT: return Panne::delai;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR: return Panne::securite;
    default: return Panne::transfert;
  }
}

// libcurl's short text for its code, in French: it goes between the brackets of the user's messages
// ("Qel ne répond pas sur cet ordinateur (délai dépassé)."); its own detail stays for the logs.
std::string resume_francais(CURLcode code, int erreur_os) {
  switch (code) {
    case CURLE_COULDNT_CONNECT: return erreur_os == ECONNREFUSED ? "connexion refusée" : "connexion impossible";
    case CURLE_OPERATION_TIMEDOUT: return "délai dépassé";
    case CURLE_COULDNT_RESOLVE_HOST: return "adresse introuvable";
    case CURLE_COULDNT_RESOLVE_PROXY: return "mandataire introuvable";
    case CURLE_URL_MALFORMAT: return "adresse mal formée ou trop longue";
    case CURLE_UNSUPPORTED_PROTOCOL: return "protocole refusé pour cette adresse";
    case CURLE_BAD_FUNCTION_ARGUMENT: return "requête invalide";
    case CURLE_PEER_FAILED_VERIFICATION: return "certificat du serveur refusé";
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR: return "échec de la négociation TLS";
    case CURLE_GOT_NOTHING: return "le serveur n’a rien répondu";
    case CURLE_SEND_ERROR: return "envoi interrompu";
    case CURLE_RECV_ERROR: return "réception interrompue";
    case CURLE_PARTIAL_FILE: return "réponse incomplète";
    case CURLE_WRITE_ERROR:
    case CURLE_ABORTED_BY_CALLBACK: return "transfert interrompu";
    case CURLE_TOO_MANY_REDIRECTS: return "trop de redirections";
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM: return "réponse du serveur illisible";
    case CURLE_BAD_CONTENT_ENCODING: return "compression de la réponse illisible";
    case CURLE_FILESIZE_EXCEEDED: return "réponse trop volumineuse";
    case CURLE_OUT_OF_MEMORY: return "mémoire insuffisante";
    case CURLE_HTTP_RETURNED_ERROR: return "requête refusée par le serveur";
    default: return "échec du transfert (code " + std::to_string(static_cast<int>(code)) + ")";
  }
}

std::string sans_blancs_finaux(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

}  // namespace

Transfert::Transfert(Requete r, std::function<void(Issue)> f) : requete(std::move(r)), fin(std::move(f)) {
  hote = hote_et_port(requete.url).value_or(requete.url);
}

Transfert::~Transfert() {
  if (entetes) curl_slist_free_all(entetes);
  if (curl) curl_easy_cleanup(curl);
}

Echec echec_hors_curl(const Transfert& t, Panne panne, std::string detail) {
  Echec e;
  e.panne = panne;
  e.hote = t.hote;
  e.resume = detail;
  e.detail = std::move(detail);
  e.statut = t.entetes_finaux ? t.reponse.statut : 0;
  return e;
}

std::optional<Echec> preparer(Transfert& t) {
  const Requete& r = t.requete;
  if (!std::all_of(r.entetes.begin(), r.entetes.end(), entete_valide))
    return echec_hors_curl(t, Panne::requete_invalide, "en-tête de requête invalide");
  if (!texte_entete_valide(r.methode) || r.methode.empty())
    return echec_hors_curl(t, Panne::requete_invalide, "méthode de requête invalide");
  t.curl = curl_easy_init();
  if (!t.curl) panique("client HTTP : libcurl n’a pas pu créer de requête");
  CURL* c = t.curl;

  for (const auto& [nom, valeur] : r.entetes) {
    // libcurl's form of a header sent empty.
    std::string ligne = valeur.empty() ? nom + ";" : nom + ": " + valeur;
    t.entetes = curl_slist_append(t.entetes, ligne.c_str());
  }
  curl_easy_setopt(c, CURLOPT_URL, r.url.c_str());
  if (r.chemin_tel_quel) curl_easy_setopt(c, CURLOPT_PATH_AS_IS, 1L);
  if (r.methode == "GET") {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else if (r.methode == "HEAD") {
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, r.methode.c_str());
    if (r.corps || r.methode == "POST" || r.methode == "PATCH" || r.methode == "PUT") {
      const std::string& corps = r.corps ? *r.corps : std::string();
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(corps.size()));
      curl_easy_setopt(c, CURLOPT_COPYPOSTFIELDS, corps.c_str());
    }
  }
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, t.entetes);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(r.connexion.count()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, r.totale ? static_cast<long>(r.totale->count()) : 0L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, r.protocoles.c_str());

  if (r.mandataire == Mandataire::aucun) {
    // Neither a configured proxy nor one from the environment: a key must only go where the address says.
    curl_easy_setopt(c, CURLOPT_PROXY, "");
    curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  } else {
    curl_easy_setopt(c, CURLOPT_NOPROXY, t.sans_mandataire.c_str());
  }

  if (r.redirections > 0) {
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, static_cast<long>(r.redirections));
    // A download over https must not continue over plain http.
    const std::string vers = r.url.starts_with("https://") ? "https" : r.protocoles;
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, vers.c_str());
  } else {
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  }
  if (!r.agent_utilisateur.empty()) curl_easy_setopt(c, CURLOPT_USERAGENT, r.agent_utilisateur.c_str());
  if (r.compression) curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
  if (t.autorite_test) curl_easy_setopt(c, CURLOPT_CAINFO, t.autorite_test->c_str());
  if (r.racine_en_plus) {
    curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, sur_contexte_tls);
    curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, &t);
  }
  if (r.sans_progres) {
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(std::max<size_t>(r.debit_min, 1)));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(r.sans_progres->count()));
  }
  if (r.pair_local || r.pair_prive || t.autorite_test) {
    curl_easy_setopt(c, CURLOPT_PREREQFUNCTION, avant_envoi);
    curl_easy_setopt(c, CURLOPT_PREREQDATA, &t);
  }

  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, sur_entete);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, sur_corps);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, t.tampon_erreur);
  curl_easy_setopt(c, CURLOPT_PRIVATE, &t);
  return std::nullopt;
}

Issue conclure(Transfert& t, CURLcode code) {
  if ((code == CURLE_OK || (code == CURLE_WRITE_ERROR && t.refus_tronque)) && !t.panne) {
    long statut = 0;
    curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &statut);
    t.reponse.statut = static_cast<uint16_t>(std::clamp(statut, 0L, 65535L));
    if (char* ip = nullptr; curl_easy_getinfo(t.curl, CURLINFO_PRIMARY_IP, &ip) == CURLE_OK && ip)
      t.reponse.adresse_pair = ip;
    return std::move(t.reponse);
  }
  Echec e;
  if (t.panne) {
    switch (*t.panne) {
      case Panne::statut:
        // libcurl's own wording of a refused status, which the installer's messages show.
        e = echec_hors_curl(t, Panne::statut, "The requested URL returned error: " + std::to_string(t.reponse.statut));
        break;
      case Panne::trop_volumineux: e = echec_hors_curl(t, Panne::trop_volumineux, "réponse trop volumineuse"); break;
      case Panne::pair_public: e = echec_hors_curl(t, Panne::pair_public, "adresse publique en http"); break;
      default: e = echec_hors_curl(t, *t.panne, "le pair n’est pas sur cet ordinateur"); break;
    }
  } else {
    e.panne = panne_de(code);
    e.hote = t.hote;
    e.statut = t.entetes_finaux ? t.reponse.statut : 0;
    long numero = 0;
    curl_easy_getinfo(t.curl, CURLINFO_OS_ERRNO, &numero);
    e.erreur_os = static_cast<int>(numero);
    e.resume = resume_francais(code, e.erreur_os);
    e.detail = t.tampon_erreur[0] ? sans_blancs_finaux(t.tampon_erreur) : curl_easy_strerror(code);
  }
  e.pendant_corps = t.entetes_finaux && e.panne != Panne::statut;
  curl_off_t connexion = 0;
  e.connecte = curl_easy_getinfo(t.curl, CURLINFO_CONNECT_TIME_T, &connexion) == CURLE_OK && connexion > 0;
  return e;
}

}  // namespace qel::http::detail
