#pragma once
// One transfer inside the engine: its libcurl handle, what the callbacks gathered, and the outcome. Private to
// the http module.
#include <curl/curl.h>

#include <functional>
#include <optional>
#include <string>

#include "http/http.h"

namespace qel::http::detail {

struct Transfert {
  Requete requete;
  std::function<void(Issue)> fin;
  std::string hote;  // "host:port", for messages
  // Read from the environment by the submitting thread: the engine's thread never reads it.
  std::optional<std::string> autorite_test;
  std::string sans_mandataire;

  CURL* curl = nullptr;
  curl_slist* entetes = nullptr;
  char tampon_erreur[CURL_ERROR_SIZE] = {};
  Reponse reponse;
  size_t recu = 0;
  bool entetes_finaux = false;      // the final reply's headers have all come
  bool vers_flux = false;           // its body goes to `requete.flux`
  bool refus_tronque = false;       // a refusal's body reached `corps_refus_max`: the transfer stopped on purpose
  std::optional<Panne> panne;       // a stop of ours inside a callback (cap, status, peer)
  Jeton::Rappel rappel_annulation;  // wakes the engine's thread when `requete.annulation` is cancelled

  Transfert(Requete r, std::function<void(Issue)> f);
  ~Transfert();
  Transfert(const Transfert&) = delete;
  Transfert& operator=(const Transfert&) = delete;
};

// A failure that did not come from libcurl.
Echec echec_hors_curl(const Transfert& t, Panne panne, std::string detail);
// Builds the handle; an Echec when the request cannot be sent as written.
std::optional<Echec> preparer(Transfert& t);
// The outcome of a transfer that libcurl finished with `code`.
Issue conclure(Transfert& t, CURLcode code);

}  // namespace qel::http::detail
