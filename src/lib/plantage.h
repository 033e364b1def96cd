#pragma once
// Conditions that cannot happen end the whole process: the installed hook runs (it queues an automatic
// report), then the hook it replaced writes the message to standard error, then the process aborts.
#include <exception>
#include <functional>
#include <optional>
#include <source_location>
#include <string>

namespace qel {

struct InfoPanique {
  std::optional<std::string> message;  // none when the payload was not a text
  std::optional<std::string> fichier;
  std::optional<unsigned> ligne;
};

using CrochetPanique = std::function<void(const InfoPanique&)>;

[[noreturn]] void panique(std::string message, std::source_location ou = std::source_location::current());
[[noreturn]] void panique_exception(std::exception_ptr e);
[[noreturn]] void panique_info(const InfoPanique& info);

// The hook in place now (the default writer to standard error when none was installed) and its replacement.
CrochetPanique crochet_actuel();
void installer_crochet(CrochetPanique crochet);
// Routes uncaught exceptions (std::terminate) through the hook.
void installer_terminate();

// "Qel Doveroz a rencontré une erreur interne : <message> (<fichier>:<ligne>)"
std::string texte_plantage(const InfoPanique& info);

// Calls f and turns an escaping exception into a panic: for every C callback (GLib, WebKit, curl).
template <class F>
auto sans_exception(F&& f) noexcept -> decltype(f()) {
  try {
    return f();
  } catch (...) {
    panique_exception(std::current_exception());
  }
}

}  // namespace qel
