#pragma once
// The reader of a run's event stream (server-sent events), pure: bytes in, the events to forward and the last
// event id out. One reader per stream attempt; the last id outlives it (the follower keeps it).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qel::conversations {

// The four events after which a run is over.
bool evenement_terminal(std::string_view evenement);

class LecteurFlux {
 public:
  // A block still without its separator past this size ends the attempt (the follower resumes after the
  // last id): memory stays bounded whatever the gateway sends.
  static constexpr size_t BLOC_MAX = 16u << 20;

  enum class Fin {
    aucune,      // read on
    fermee,      // the comment "stream closed"
    terminale,   // a terminal event was forwarded
    debordement  // a block grew past BLOC_MAX
  };

  using Sortie = std::function<void(nlohmann::json evenement)>;

  // `dernier_id`: the id known before this attempt, kept by the follower.
  LecteurFlux(std::string run, std::optional<uint64_t> dernier_id, size_t bloc_max = BLOC_MAX);

  // Takes the next chunk; each complete block's event goes to `sortie` (the run's id added when missing,
  // "replay.truncated" and blocks that are not a JSON object or null left out). After a Fin other than
  // `aucune` nothing more is read.
  Fin ajouter(std::string_view morceau, const Sortie& sortie);

  std::optional<uint64_t> dernier_id() const { return dernier_id_; }
  // Events given to `sortie` so far.
  uint64_t transmis() const { return transmis_; }

 private:
  Fin bloc(std::string_view octets, const Sortie& sortie);

  std::string run_;
  std::optional<uint64_t> dernier_id_;
  size_t bloc_max_;
  std::string tampon_;
  size_t examine_ = 0;  // bytes of tampon_ already searched for a separator
  Fin fin_ = Fin::aucune;
  uint64_t transmis_ = 0;
};

}  // namespace qel::conversations
