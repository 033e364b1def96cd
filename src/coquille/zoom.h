#pragma once
// The page's zoom: the steps a reader expects of a desktop window, from 50 % to 300 %, driven by the usual keys
// (Ctrl and +, =, -, 0, also on the keypad) and by Ctrl with the wheel.
#include <span>

namespace qel::coquille {

inline constexpr double ZOOM_MIN = 0.5;
inline constexpr double ZOOM_MAX = 3.0;

// A level read from a file or from the view, within bounds; anything that is not a finite number gives 1.
double borner_zoom(double niveau);

// The next step above (sens > 0) or below (sens < 0) the current level, held at the bounds; 1 for sens 0.
double zoom_suivant(double actuel, int sens);

// What a key press asks of the zoom: +1 larger, -1 smaller, 0 back to 100 %, nothing otherwise. `touche` is the
// key's symbol as typed; `sur_la_touche` every symbol the same physical key gives (its levels), so that the key
// of "0" is found on layouts where it needs Shift (AZERTY); `ctrl` and `alt` say which modifiers are held.
enum class ActionZoom { aucune, agrandir, reduire, retablir };
ActionZoom action_zoom_touche(unsigned touche, std::span<const unsigned> sur_la_touche, bool ctrl, bool alt);

// Ctrl + wheel: smooth scrolling adds its deltas up, afresh when the wheel turns the other way; every whole notch
// is one step (a delta of -1, one notch up, is one step larger).
class MoletteZoom {
 public:
  // Answers the steps to take for this delta (positive: larger), possibly none.
  int ajouter(double delta_y);

 private:
  double cumul_ = 0;
};

}  // namespace qel::coquille
