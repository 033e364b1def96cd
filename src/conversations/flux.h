#pragma once
// The reader of a run's event stream (server-sent events), pure: bytes in, the events to forward and the last
// event id out. One reader per stream attempt; the last id outlives it (the follower keeps it).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace qel::conversations {

// The four events after which a run is over.
bool evenement_terminal(std::string_view evenement);

// What a follower has forwarded of its run, over all its stream attempts. A gateway may replay on a new connection
// what it already sent (it ignores Last-Event-ID, or gives no ids): what was forwarded once is never forwarded again,
// so the answer never shows a piece twice. An event with an id is known by its id (ids only grow within a run); a
// text piece without one by its text at its place in the answer; any other event without one by its content (its
// time left out) at its place among those.
class DejaTransmis {
 public:
  // A new attempt: what it gives is compared again from the start of what was forwarded.
  void reprendre() { curseur_texte_ = curseur_autres_ = 0; }
  // Whether the event is new, noting it. A text piece that replays what was forwarded and goes on past it keeps
  // only its new part. Where the gateway tells another story than before, what it tells from there on is new.
  bool nouveau(nlohmann::json& evenement, std::optional<uint64_t> id);

 private:
  std::optional<uint64_t> id_max_;
  std::string texte_;             // text pieces forwarded without an id, joined
  std::vector<uint64_t> autres_;  // a digest of each other event forwarded without an id, in order
  size_t curseur_texte_ = 0, curseur_autres_ = 0;
};

class LecteurFlux {
 public:
  // A block still without its separator past this size is no event: memory stays bounded whatever the gateway
  // sends.
  static constexpr size_t BLOC_MAX = 16u << 20;

  enum class Fin {
    aucune,     // read on
    fermee,     // the comment "stream closed"
    terminale,  // a terminal event was forwarded
    illisible   // no event stream: a block grew past BLOC_MAX, or bytes that are no text (a NUL) came
  };

  using Sortie = std::function<void(nlohmann::json evenement)>;

  // `dernier_id`: the id known before this attempt, kept by the follower; `deja`, when given, what the follower
  // already forwarded (kept by it too): only what is new goes to `sortie`.
  LecteurFlux(std::string run, std::optional<uint64_t> dernier_id, size_t bloc_max = BLOC_MAX,
              DejaTransmis* deja = nullptr);

  // Takes the next chunk; each complete block's event goes to `sortie` (the run's id added when missing,
  // "replay.truncated" and blocks that are not a JSON object or null left out). After a Fin other than
  // `aucune` nothing more is read.
  Fin ajouter(std::string_view morceau, const Sortie& sortie);

  std::optional<uint64_t> dernier_id() const { return dernier_id_; }
  // Events given to `sortie` so far (replays left out).
  uint64_t transmis() const { return transmis_; }

 private:
  Fin bloc(std::string_view octets, const Sortie& sortie);

  std::string run_;
  std::optional<uint64_t> dernier_id_;
  size_t bloc_max_;
  DejaTransmis* deja_;
  std::string tampon_;
  size_t examine_ = 0;  // bytes of tampon_ already searched for a separator
  Fin fin_ = Fin::aucune;
  uint64_t transmis_ = 0;
};

}  // namespace qel::conversations
