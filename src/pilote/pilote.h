#pragma once
#include <string>

namespace qel::pilote {
// The headless driver: the app's setup without a window, commands as JSON lines on standard input, answers
// and events as JSON lines on standard output. Returns the process's exit status.
int executer();
// One input line turned into a call (answers are written as they come).
void traiter_ligne(const std::string& ligne);
}  // namespace qel::pilote
