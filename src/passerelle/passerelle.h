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
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "lib/chemins.h"
#include "config/api_locale.h"
#include "lib/delais_test.h"
#include "lib/erreur.h"
#include "lib/runtime.h"
#include "passerelle/gere.h"

namespace qel::passerelle {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

inline constexpr const char* FICHIER_PID = "passerelle.pid";
inline constexpr const char* FICHIER_JOURNAL = "passerelle.log";

// Every wait of the gateway's life, at its production values; tests may shorten them through
// QEL_DESKTOP_TEST_DELAIS with the names of `DELAIS_PASSERELLE`, read once per process.
struct Delais {
  milliseconds prete_enfant{120'000};
  milliseconds prete_service{90'000};
  milliseconds pause_prete{400};
  milliseconds connexion{3'000};
  milliseconds sante{2'000};
  milliseconds capacites{3'000};
  milliseconds arret_sigint{40'000};
  milliseconds arret_sigterm{10'000};
  milliseconds arret_final{5'000};
  milliseconds pas_pid{200};
  milliseconds sortie_sigint{35'000};
  milliseconds sortie_sigterm{8'000};
  milliseconds pas_sortie{100};
  milliseconds surveillance{3'000};
  milliseconds nommage{0};
};
inline constexpr TableDelais<Delais, 15> DELAIS_PASSERELLE{
    "The local gateway",
    {{
        {"prete_enfant", &Delais::prete_enfant, "readiness of the gateway it started"},
        {"prete_service", &Delais::prete_service, "readiness after `qel gateway restart`"},
        {"pause_prete", &Delais::pause_prete, "between two readiness attempts"},
        {"connexion", &Delais::connexion, "connect limit of a probe"},
        {"sante", &Delais::sante, "the `/health` request"},
        {"capacites", &Delais::capacites, "the `/v1/capabilities` request"},
        {"arret_sigint", &Delais::arret_sigint, "stop: the wait after SIGINT"},
        {"arret_sigterm", &Delais::arret_sigterm, "stop: the wait after SIGTERM"},
        {"arret_final", &Delais::arret_final, "stop: the last wait for the child after SIGKILL"},
        {"pas_pid", &Delais::pas_pid, "stop: between two looks at a gateway known by its id"},
        {"sortie_sigint", &Delais::sortie_sigint, "exit: the wait after SIGINT"},
        {"sortie_sigterm", &Delais::sortie_sigterm, "exit: the wait after SIGTERM"},
        {"pas_sortie", &Delais::pas_sortie, "exit: between two looks"},
        {"surveillance", &Delais::surveillance, "between two passes of the status watcher"},
        {"nommage", &Delais::nommage, "between the spawn of the gateway and its name in passerelle.pid"},
    }}};
inline const Delais& delais() { return delais_du_processus(DELAIS_PASSERELLE); }

// Starts the local gateway, or recognises one that already answers with our key. Emits nothing.
awaitable<Vide> demarrer_passerelle_locale(Passerelle& p);
// Stops whatever gateway we know we run (child, recognised id, or the user service); never fails.
awaitable<void> arreter_passerelle_locale(Passerelle& p);
// The stop then the start, with no other start or stop in between.
awaitable<Vide> redemarrer_passerelle_locale(Passerelle& p);
// For a change of the assistant's settings: restarts only when the status is `prete` (checked with no other
// start or stop under way); success without doing anything otherwise. `avant_redemarrage` runs once the restart is
// decided, before the gateway is stopped: the caller announces another start of it there.
awaitable<Vide> redemarrer_si_prete(Passerelle& p, const std::function<void()>& avant_redemarrage);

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
// What a readiness wait watches besides the probes: our child, a gateway of ours known only by its id (left
// behind by an earlier run), or nothing (the user service's gateway).
struct Suivi {
  bool enfant = false;
  std::optional<uint32_t> pid{};
};
// True once both probes pass within `limite`; gives up as soon as `arret` is cancelled (a stop asked for meanwhile)
// and as soon as what `suivi` watches has ended.
awaitable<bool> attendre_prete(milliseconds limite, const ApiLocale& api, Passerelle& p, Suivi suivi, Jeton arret);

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
