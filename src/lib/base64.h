/*
 * Padded base64 in both directions over byte buffers; text that cannot be decoded gives nullopt,
 * not an exception.
 */
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel {
std::string base64(const uint8_t* donnees, size_t taille);
inline std::string base64(const std::vector<uint8_t>& o) { return base64(o.data(), o.size()); }
std::optional<std::vector<uint8_t>> depuis_base64(std::string_view texte);
}  // namespace qel
