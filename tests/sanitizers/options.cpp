// The sanitizer build's settings, compiled into each of its executables so that they hold however the program
// is started (ctest, the integration tests through qel-pilote, by hand); ASAN_OPTIONS and the like add to them.
// Suppressions: only faults of system libraries, each with its reason in the file.

extern "C" {

__attribute__((visibility("default"), used)) const char* __asan_default_options() {
  return "detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1";
}

__attribute__((visibility("default"), used)) const char* __ubsan_default_options() {
  return "print_stacktrace=1:halt_on_error=1:suppressions=" QEL_DOSSIER_SANITIZERS "/ubsan.supp";
}

__attribute__((visibility("default"), used)) const char* __lsan_default_options() {
  return "suppressions=" QEL_DOSSIER_SANITIZERS "/lsan.supp";
}

}
