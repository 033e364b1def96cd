#pragma once
#include <string>
#include <string_view>

namespace qel {

bool utf8_valide(std::string_view s);
// Invalid UTF-8 sequences become U+FFFD.
std::string texte_avec_remplacement(std::string_view s);
// White space (space, tab, CR, LF, VT, FF) trimmed at both ends.
std::string_view rogner(std::string_view s);
// The first n characters (code points) of valid UTF-8 text.
std::string premiers_caracteres(std::string_view s, size_t n);

}  // namespace qel
