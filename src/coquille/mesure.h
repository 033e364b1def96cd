#pragma once
// The start-up bench's marks (QEL_DESKTOP_MESURE=1): the CLOCK_MONOTONIC instants at which the first load is asked
// for, at which it ends and at which the page first paints content, on standard error. Header only and free of our
// libraries, so that the bench's bare window (tests/outils/fenetre-nue.cpp) is timed by this same code without linking
// anything of ours.
#include <time.h>
#include <webkit2/webkit2.h>

#include <cmath>
#include <cstdio>

namespace qel::coquille::mesure {

inline long long instant_ns(clockid_t horloge) {
  timespec t{};
  clock_gettime(horloge, &t);
  return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// What the user waits for is the first screen on the window, and the page may paint it before its load ends (the
// load also waits for what the page fetches after its first render) or after it. The engine stamps that paint
// on the wall clock (`performance.timeOrigin` plus the entry's time): it is brought back to the monotonic clock,
// in which the bench takes its start.
inline constexpr const char* SCRIPT_PREMIERE_IMAGE = R"JS(return new Promise((fini) => {
  const lue = () => {
    const e = performance.getEntriesByName('first-contentful-paint')[0];
    if (e) fini(performance.timeOrigin + e.startTime);
    return !!e;
  };
  if (!lue()) new PerformanceObserver((_, o) => lue() && o.disconnect()).observe({ type: 'paint', buffered: true });
});)JS";

// Nothing here throws: the callback needs no guard against exceptions crossing C.
inline void premiere_image_lue(GObject* vue, GAsyncResult* resultat, gpointer) {
  JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(vue), resultat, nullptr);
  if (!v) return;
  if (jsc_value_is_number(v)) {
    long long ecart = instant_ns(CLOCK_REALTIME) - instant_ns(CLOCK_MONOTONIC);
    long long mur = std::llround(jsc_value_to_double(v) * 1e6);
    std::fprintf(stderr, "qel-desktop : première image %lld\n", mur - ecart);
  }
  g_object_unref(v);
}

// Called just before the first load is asked for: what comes before is the program's own start-up, what comes after
// is the engine's and the page's.
inline void chargement_demande() {
  std::fprintf(stderr, "qel-desktop : chargement demandé %lld\n", instant_ns(CLOCK_MONOTONIC));
}

// Called once, at the end of the first load.
inline void page_chargee(WebKitWebView* vue) {
  std::fprintf(stderr, "qel-desktop : page chargée %lld\n", instant_ns(CLOCK_MONOTONIC));
  webkit_web_view_call_async_javascript_function(vue, SCRIPT_PREMIERE_IMAGE, -1, nullptr, nullptr, nullptr, nullptr,
                                                 premiere_image_lue, nullptr);
}

}  // namespace qel::coquille::mesure
