#pragma once

namespace qel::coquille {
// The application's entry: builds the window shell, runs the event loop, never returns normally.
int run(int argc, char** argv);
}  // namespace qel::coquille
