// The web engine's settings that decide the window's cost in memory and in frames. The bench's bare window applies
// the same ones (tests/outils/fenetre-nue.cpp), so that the floor it measures the app against is the same engine
// and not a default view the app was tuned away from.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdlib>
#include <string_view>

namespace qel::coquille {

// How the page reaches the screen. `direct` paints without composited layers: the page is flat (a few panels, one
// small animated canvas, no video, 3D or WebGL), and composited layers cost the web process a GL context, its tile
// and canvas buffers and, without a GPU, the shader compiler; painting without them takes the web process from
// about twice the bare view's memory to about the same (bench/memoire.py). `composite` keeps the layers, for the
// bench that compares both modes against their own floor (with WEBKIT_SKIA_ENABLE_CPU_RENDERING=1 in the
// environment, the layers are rasterised on the CPU).
enum class Dessin { direct, composite };

// QEL_DESKTOP_DESSIN=composite selects the composited mode; anything else, or nothing, the direct one.
inline Dessin dessin_choisi() {
  const char* v = std::getenv("QEL_DESKTOP_DESSIN");
  return v && std::string_view(v) == "composite" ? Dessin::composite : Dessin::direct;
}

inline void regler_moteur(WebKitWebContext* web, WebKitSettings* reglages, Dessin dessin) {
  // One page from memory: no back-forward or page cache worth keeping.
  webkit_web_context_set_cache_model(web, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_settings_set_enable_page_cache(reglages, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(reglages, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(reglages, FALSE);
  // WebDriver screenshots wait for a paint without composited layers: see tests/e2e/harness.py.
  webkit_settings_set_hardware_acceleration_policy(reglages, dessin == Dessin::composite
                                                                 ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                                                                 : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

}  // namespace qel::coquille
