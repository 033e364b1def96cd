#pragma once
// The files of shell-config/ and the page script (coquille/script_page.js), carried by the executable (generated
// at build time by scripts/embarquer_config.py).
#include <span>
#include <string_view>

namespace qel::coquille::embarque {

std::string_view application_json();
std::string_view permissions_json();
// The window's icon, 32 × 32 pixels, RGBA, row after row.
std::span<const unsigned char> icone_fenetre_rgba();
// The script installed in the page's top frame, its $NAME$ fields still to fill in.
std::string_view script_page_js();

}  // namespace qel::coquille::embarque
