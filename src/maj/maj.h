#pragma once
#include <optional>
#include <string>

namespace qel::maj {

// The application update found by the last check, waiting to be installed.
struct MajEnAttente {
  std::string version;
};

}  // namespace qel::maj
