#pragma once
// The local gateway: starting it (the assistant's .env, a gateway already running, the user service, or our
// own child), waiting until it answers with our key, stopping it, and noticing that our child has ended.
// Starts, stops and restarts are serialised among themselves, and a stop interrupts a start under way at once;
// the record `PasserelleGeree` stays behind the `passerelle` lock of the shared state, taken only for short
// sections.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lib/chemins.h"
#include "config/api_locale.h"
#include "lib/erreur.h"
#include "lib/runtime.h"
#include "passerelle/gere.h"

namespace qel::passerelle {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

inline constexpr const char* FICHIER_PID = "passerelle.pid";
inline constexpr const char* FICHIER_JOURNAL = "passerelle.log";

// Every wait of the gateway's life. Production uses the constants below; tests may shorten them through
// QEL_DESKTOP_TEST_DELAIS ("nom=ms,nom=ms", names as the fields below), read once per process.
struct Delais {
  milliseconds prete_enfant{120'000};  // readiness of our own child
  milliseconds prete_service{90'000};  // readiness after "gateway restart"
  milliseconds pause_prete{400};       // between readiness attempts
  milliseconds connexion{3'000};       // connect limit of a probe
  milliseconds sante{2'000};           // /health request
  milliseconds capacites{3'000};       // /v1/capabilities request
  milliseconds arret_sigint{40'000};   // stop: wait after SIGINT
  milliseconds arret_sigterm{10'000};  // stop: wait after SIGTERM
  milliseconds arret_final{5'000};     // stop: last wait for the child after SIGKILL
  milliseconds pas_pid{200};           // stop: liveness checks of a gateway known by its id
  milliseconds sortie_sigint{35'000};  // exit: wait after SIGINT
  milliseconds sortie_sigterm{8'000};  // exit: wait after SIGTERM
  milliseconds pas_sortie{100};        // exit: checks
  milliseconds surveillance{3'000};    // pause between two passes of the status watcher
};
const Delais& delais();
// The overrides of a QEL_DESKTOP_TEST_DELAIS value applied to the production constants (unknown names and
// malformed entries are ignored).
Delais delais_depuis(std::string_view reglage);

// Starts the local gateway, or recognises one that already answers with our key. Emits nothing.
awaitable<Vide> demarrer_passerelle_locale(Passerelle& p);
// Stops whatever gateway we know we run (child, recognised id, or the user service); never fails.
awaitable<void> arreter_passerelle_locale(Passerelle& p);
// The stop then the start, with no other start or stop in between.
awaitable<Vide> redemarrer_passerelle_locale(Passerelle& p);
// For a change of the assistant's settings: restarts only when the status is `prete` (checked with no other
// start or stop under way); success without doing anything otherwise.
awaitable<Vide> redemarrer_si_prete(Passerelle& p);

// The exit's stop of the managed gateway (the main thread, once the event loop has ended): its waits, how long
// an interrupted start gets to hand the operations back, and how long the record's lock is tried, never waited
// for, before the stop is skipped.
struct PlanSortie {
  milliseconds sigint{35'000};
  milliseconds sigterm{8'000};
  milliseconds pas{100};
  milliseconds essai_verrou{1'000};
  milliseconds essai_operations{5'000};
};
PlanSortie plan_sortie();
// Interrupts a start under way, then blocks the calling thread until the gateway we run is stopped and
// passerelle.pid removed; with `garder_actif` the gateway keeps running and only our handle goes.
void arreter_a_la_sortie(Passerelle& passerelle, const PlanSortie& plan, bool garder_actif);

// The refresh: when our child has ended, reaps it, sets `erreur` and the diagnosis read from its exit status
// and passerelle.log. The caller holds the `passerelle` lock. Never blocks on the child.
void verifier_fin_passerelle(PasserelleGeree& p, const fs::path& dossier_app);
// The diagnosis of an ended child, from its status and the text of passerelle.log (none: unreadable).
std::string diagnostic_fin(const processus::StatutSortie& statut, const std::optional<std::string>& journal);
// The trimmed text cut to its first 240 characters.
std::optional<std::string> extrait_sortie(const std::optional<std::string>& texte);

// Probes of the gateway described by `api` (each with its own client, no proxy).
awaitable<bool> sonder_sante(const ApiLocale& api);
awaitable<bool> sonder_capacites(const ApiLocale& api);
// True once both probes pass within `limite`; gives up as soon as `arret` is cancelled (a stop asked for meanwhile)
// and, with `suivre_enfant`, as soon as our child has ended.
awaitable<bool> attendre_prete(milliseconds limite, const ApiLocale& api, Passerelle& p, bool suivre_enfant,
                               Jeton arret);

// A value as the .env writes it: bare when made of ASCII letters, digits and "-_./:@+,", else quoted.
std::string citer_valeur_env(std::string_view valeur);
// The .env text with the four API variables set (every line that sets one of them, the others appended).
std::string reecrire_env(std::string_view ancien, const ApiLocale& api);
// A decimal unsigned 32-bit number, trimmed, with an optional "+".
std::optional<uint32_t> lire_entier(const std::optional<std::string>& texte);
// "Impossible de lancer la passerelle : " and the system's text.
Erreur erreur_lancement(const Erreur& systeme);

// The process id in passerelle.pid when it names a live gateway of ours: 2 ≤ id ≤ the system's largest,
// same user, leader of its own process group, and its command line the assistant's "gateway run".
std::optional<uint32_t> lire_pid_passerelle(const fs::path& dossier_app);
// Whether `pid` is still such a process (checked again before every signal series).
bool est_notre_passerelle(uint32_t pid);

}  // namespace qel::passerelle
