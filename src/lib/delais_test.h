#pragma once
#include <chrono>
#include <functional>
#include <string_view>

namespace qel {

// Tests shorten the waits of several modules through one variable, QEL_DESKTOP_TEST_DELAIS ("nom=ms,nom=ms");
// a normal session never sets it, and each module keeps its real constants.

// The variable's value, or empty.
std::string_view reglage_delais_test();

// Calls `appliquer` for each entry of `reglage` whose value is 1 to 9 digits; other entries are skipped.
void lire_delais_test(std::string_view reglage,
                      const std::function<void(std::string_view nom, std::chrono::milliseconds duree)>& appliquer);

}  // namespace qel
