#pragma once
// The gateway the application manages: its record, and what its starts, stops and restarts share.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "config/api_locale.h"
#include "lib/chemins.h"
#include "lib/contrat_types.h"
#include "lib/fichier.h"
#include "lib/jeton.h"
#include "lib/runtime.h"
#include "processus/enfant.h"

namespace qel::passerelle {

using config::ApiLocale;
using qel::StatutPasserelle;

// The gateway the application manages.
struct PasserelleGeree {
  std::unique_ptr<processus::Enfant> processus;
  std::optional<std::string> message;
  std::optional<ApiLocale> api_lancement;
  std::optional<uint32_t> pid;
  // The gateway named by `pid`, held by a pidfd from the moment it was recognised: the refresh sees its end as
  // it sees our own child's.
  std::optional<processus::ProcessusTenu> tenu;
  // This copy's hold among the users of the gateway it runs or adopted, shared with the other copies of the
  // application on this data folder: held while the record holds a gateway, gone with the process, killed or
  // not. The last one out stops the gateway; the others leave it to those still using it.
  std::optional<VerrouFichier> usage;
  // The gateway this copy used was stopped or restarted by another copy sharing it: the next one of ours that runs
  // is this copy's too. Cleared by this copy's own start or stop.
  bool suivre_autre_copie = false;
  bool par_service = false;
  StatutPasserelle statut = StatutPasserelle::arretee;
};

// The local gateway feature, one per process: the record behind its lock (taken only for short sections,
// never across a probe or a wait), and the serialisation of starts, stops and restarts.
class Passerelle : public Verrouille<PasserelleGeree> {
 public:
  explicit Passerelle(Chemins c) : chemins(std::move(c)) {}
  Passerelle(const Passerelle&) = delete;
  Passerelle& operator=(const Passerelle&) = delete;

  const Chemins chemins;

 private:
  friend struct Interne;
  // Held for the whole of a start, a stop or a restart: two of them never interleave.
  VerrouAsync operations_;
  // Cancelled by the next stop asked for (or the exit), then replaced by a fresh one. A start keeps the one current
  // when it was asked for and gives up as soon as it is cancelled, its tool run, probes and waits included: a stop
  // never waits minutes behind a start that hangs.
  std::mutex m_arret_;
  Jeton arret_ = jeton_racine().enfant();
};

}  // namespace qel::passerelle
