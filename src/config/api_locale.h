#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace qel::config {

// The local gateway's API settings, as the assistant's .env gives them.
struct ApiLocale {
  std::string hote = "127.0.0.1";
  std::optional<std::string> cle;  // none when shorter than 16 bytes
  uint16_t port = 8642;
  bool active = false;

  bool operator==(const ApiLocale&) const = default;
};

}  // namespace qel::config
