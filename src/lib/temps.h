#pragma once
// Times in our own files are whole Unix seconds; written as text they take one UTC form.
#include <cstdint>
#include <string>

namespace qel {

// The current Unix time in whole seconds; 0 when the clock reads a time before 1970.
int64_t maintenant();

// "YYYY-MM-DDTHH:MM:SSZ" in UTC, for any time, before 1970 included (the year has at least four digits).
std::string date_iso(int64_t secondes);

}  // namespace qel
