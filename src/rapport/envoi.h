#pragma once
// Carrying a report to the project site's report endpoint, and the User-Agent of every client that talks to
// the project site or to the model providers.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "http/http.h"
#include "lib/delais_test.h"
#include "lib/runtime.h"
#include "rapport/rapport.h"

namespace qel::rapport {

// The limits of a report's sending; tests shorten them through QEL_DESKTOP_TEST_DELAIS.
struct DelaisEnvoi {
  std::chrono::milliseconds connexion{10'000};
  std::chrono::milliseconds totale{30'000};
};
inline constexpr TableDelais<DelaisEnvoi, 2> DELAIS_RAPPORTS{
    "Sending a report",
    {{
        {"rapports_connexion", &DelaisEnvoi::connexion, "connect limit"},
        {"rapports_totale", &DelaisEnvoi::totale, "the whole request"},
    }}};

// The site accepted the report; the reference it gave under "id".
struct Envoye {
  std::string reference;
};
// Sending it again is pointless; the text is for the user.
struct Refuse {
  std::string texte;
};
// The site could not take it now; it may go later.
struct Reessayer {
  std::string texte;
};
using IssueEnvoi = std::variant<Envoye, Refuse, Reessayer>;

http::Requete& agent_utilisateur(http::Requete& requete);

// Where reports go: QEL_DESKTOP_RAPPORTS_URL when it names this computer over plain http (its host parsed,
// exactly 127.0.0.1 or localhost), else the project site's endpoint.
struct AdresseRapports {
  std::string url;
  bool locale = false;
};
AdresseRapports adresse_rapports(const char* variable);
// QEL_RAPPORTS turns sending to the project site off ("0", "no", "non", "off", "false", any case and blanks).
bool envoi_coupe(const char* variable);

// The outcome of a reply that arrived (the body null when it is not JSON).
IssueEnvoi issue_reponse(uint16_t statut, std::string_view corps);

// Sends the report exactly as given.
awaitable<IssueEnvoi> envoyer_au_site(Rapport rapport);

// The report the user approved: cleaned again, checked and sent; the site's reference, or the text to show.
awaitable<Resultat<std::string>> envoyer_rapport(Rapport rapport, Chemins chemins);

}  // namespace qel::rapport
