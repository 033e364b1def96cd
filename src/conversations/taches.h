#pragma once
// Runs of the assistant: starting one from the user's message, reading its status, following its events to the
// page, stopping it and answering its approval requests.
#include <chrono>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "api/client.h"
#include "distant/connexion.h"
#include "lib/contrat_types.h"
#include "lib/delais_test.h"
#include "lib/erreur.h"
#include "lib/jeton.h"
#include "lib/runtime.h"

namespace qel::conversations {

// The answer of `envoyer_message`, a record of the page's contract.
using qel::TacheLancee;

// A started run and where its gateway is: the follower uses that target for its whole life. `fin`: cancelled once
// the run's generation is left or its gateway known gone.
struct Lancement {
  TacheLancee tache;
  api::CibleApi cible;
  Jeton fin;
};

// The gateway's generation a run was started in. Its events reach the page only while that generation is the
// one in use; the first one held back is said in the technical log (the gateway's log in the data folder).
// `fin` ends the follow at once: another generation came into use (nothing more is said of the run), or the
// gateway is known gone (the page is told the follow is lost).
struct Provenance {
  const distant::Generation& generation;
  uint64_t numero;
  fs::path dossier_app;
  Jeton fin;

  bool actuelle() const noexcept { return generation.actuelle() == numero; }
};

// One line appended to the technical log, written on the blocking pool: callable from any thread.
void noter_au_journal_technique(const fs::path& dossier_app, std::string ligne);

inline constexpr const char* SALUTATION = "Bonjour. Que puis-je faire pour vous ?";

// Posts the run: a new conversation sends the greeting and the text; an existing one its history of non-blank
// user and assistant messages (an unreadable history counts as none) and its id. A new conversation's id is
// the reply's "session_id", else the run status's; none is no failure. The answer names the generation the run
// was posted in; a reply that comes once another generation is in use is no run of the gateway in use: it is
// dropped, said in the technical log, and the send fails. The follower is not started here: the caller answers
// the page first, then starts it (`lancer_suivi`).
awaitable<Resultat<Lancement>> envoyer_message(distant::Connexion& connexion, std::optional<std::string> session,
                                               std::string texte);

// The run's status, any JSON value; `annulation` stops the request.
awaitable<Resultat<nlohmann::json>> statut_tache(const api::CibleApi& cible, std::string run,
                                                 std::optional<Jeton> annulation = std::nullopt);

awaitable<Vide> arreter_tache(distant::Connexion& connexion, std::string run);
awaitable<Vide> repondre_accord(distant::Connexion& connexion, std::string run, ChoixAccord choix,
                                std::optional<std::string> request_id);

// --- The follower ---

// Emits the run event to the page with the value (keys sorted), stamped with its generation; answers false,
// emitting nothing, once that generation is no longer the one in use.
bool emettre_evenement(const Provenance& provenance, nlohmann::json evenement);

// The follower's waits; tests shorten them through QEL_DESKTOP_TEST_DELAIS.
struct DelaisSuivi {
  std::chrono::milliseconds pause{500};
  std::chrono::milliseconds silence{90'000};
  std::chrono::milliseconds sondage{1'000};
  std::chrono::milliseconds duree{21'600'000};
};
inline constexpr TableDelais<DelaisSuivi, 4> DELAIS_SUIVI{
    "Following a run",
    {{
        {"suivi_pause", &DelaisSuivi::pause, "before a stream's resumption, times the breaks in a row (at most 6)"},
        {"suivi_silence", &DelaisSuivi::silence, "without a chunk, the stream is given up"},
        {"suivi_sondage", &DelaisSuivi::sondage, "between two reads of the run's status"},
        {"suivi_duree", &DelaisSuivi::duree, "of the status polling, and of the stream's resumptions"},
    }}};
inline const DelaisSuivi& delais_suivi() { return delais_du_processus(DELAIS_SUIVI); }

// Follows the run's events to the page until its terminal event, the stream's "stream closed", or its
// status polling's final event; resumes a broken stream after its last event id, until the follow has lasted
// `duree` (then the lost-follow "run.failed"). A stream that cannot be read as events is polled for at once;
// what a resumed stream replays is never forwarded again, and while resumptions bring nothing new the status is
// read between them.
// A follower whose generation is no longer in use stops at its next event or attempt.
awaitable<void> suivre_tache(Provenance provenance, api::CibleApi cible, std::string run);
// Reads the status every second until it is final, then emits the final event built from it; gives up with
// the lost-follow "run.failed" after more than 30 failed reads in a row, after 6 h, or at once when the gateway is
// known gone.
awaitable<void> attendre_fin_tache(const Provenance& provenance, const api::CibleApi& cible, std::string run);
// The final event built from a run status, when that status is final.
std::optional<nlohmann::json> evenement_final(const nlohmann::json& statut, const std::string& run);

// Starts the follower as a task of its own.
void lancer_suivi(Provenance provenance, api::CibleApi cible, std::string run);

}  // namespace qel::conversations
