#include "coquille/zoom.h"

#include <gdk/gdkkeysyms.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace qel::coquille {

namespace {

constexpr std::array<double, 12> PALIERS{0.5, 0.67, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0};
constexpr double ECART = 1e-3;

}  // namespace

double borner_zoom(double niveau) {
  if (!std::isfinite(niveau)) return 1.0;
  return std::clamp(niveau, ZOOM_MIN, ZOOM_MAX);
}

double zoom_suivant(double actuel, int sens) {
  if (sens == 0) return 1.0;
  const double n = borner_zoom(actuel);
  if (sens > 0) {
    for (double p : PALIERS)
      if (p > n + ECART) return p;
    return ZOOM_MAX;
  }
  for (auto p = PALIERS.rbegin(); p != PALIERS.rend(); ++p)
    if (*p < n - ECART) return *p;
  return ZOOM_MIN;
}

ActionZoom action_zoom_touche(unsigned touche, std::span<const unsigned> sur_la_touche, bool ctrl, bool alt) {
  if (!ctrl || alt) return ActionZoom::aucune;
  switch (touche) {
    case GDK_KEY_plus:
    case GDK_KEY_equal:
    case GDK_KEY_KP_Add: return ActionZoom::agrandir;
    case GDK_KEY_minus:
    case GDK_KEY_underscore:
    case GDK_KEY_KP_Subtract: return ActionZoom::reduire;
    case GDK_KEY_0:
    case GDK_KEY_KP_0: return ActionZoom::retablir;
    default: break;
  }
  // The key that bears "0" without giving it here (AZERTY gives "à" unless Shift is held).
  for (unsigned t : sur_la_touche)
    if (t == GDK_KEY_0 || t == GDK_KEY_KP_0) return ActionZoom::retablir;
  return ActionZoom::aucune;
}

int MoletteZoom::ajouter(double delta_y) {
  if (!std::isfinite(delta_y)) return 0;
  // A turn the other way starts afresh: what was left of the last notch does not hold it back.
  if ((delta_y > 0) != (cumul_ > 0)) cumul_ = 0;
  cumul_ += delta_y;
  int crans = static_cast<int>(std::trunc(cumul_));
  cumul_ -= crans;
  return -crans;
}

}  // namespace qel::coquille
