/*
 * Lets a test drive the application: it opens WebKit automation on an existing view, answers the
 * "test|" commands, hands shortened delays to the page, delays the page and raises an exception on
 * request. These entry points first check automatisation_active and do nothing, or return an empty
 * or zero value, when it is off. Work that must wait or leave the calling thread goes through
 * lancer, with the responder shared so that it outlives the call.
 */
#include "coquille/automatisation.h"

#include <glib.h>

#include <array>
#include <charconv>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string_view>

#include "appel/routage.h"
#include "lib/application.h"
#include "lib/delais_test.h"
#include "lib/evenements.h"
#include "lib/glib.h"
#include "lib/plantage.h"
#include "lib/runtime.h"
#include "lib/systeme.h"

namespace qel::coquille {

namespace {

// Major, minor and micro numbers of a "1.2.3" version text; a missing number reads as 0 and the first
// character that is neither a digit nor a dot ends the reading.
constexpr std::array<guint64, 3> numeros_version(std::string_view v) {
  std::array<guint64, 3> n{};
  size_t k = 0;
  for (char c : v) {
    if (c == '.') {
      if (++k == n.size()) break;
    } else if (c >= '0' && c <= '9') {
      n[k] = n[k] * 10 + static_cast<guint64>(c - '0');
    } else {
      break;
    }
  }
  return n;
}
static_assert(numeros_version("12.0.34") == std::array<guint64, 3>{12, 0, 34});
static_assert(numeros_version("2.7") == std::array<guint64, 3>{2, 7, 0});

// Taken from the build's version so that the automation session can never report another one.
constexpr std::array<guint64, 3> VERSION_APPLICATION = numeros_version(QEL_VERSION);

}  // namespace

bool automatisation_active() {
  // Read once, at the first call: a later change of the environment has no effect in this process.
  static const bool active = variable_vaut_un("QEL_DESKTOP_AUTOMATISATION");
  return active;
}

void preparer_automatisation(WebKitWebContext* contexte, std::function<WebKitWebView*()> vue) {
  if (!automatisation_active()) return;
  webkit_web_context_set_automation_allowed(contexte, TRUE);
  // Owned by the signal connection: the destroy notifier given below deletes it when the handler
  // goes. The session's handler borrows the same pointer, so it must not be called after that.
  auto* fournir = new std::function<WebKitWebView*()>(std::move(vue));
  g_signal_connect_data(
      contexte, "automation-started", G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer d) {
        // The callers here are C frames of GLib, which a C++ exception must not unwind through.
        sans_exception([&] {
          std::unique_ptr<WebKitApplicationInfo, LibererAvec<webkit_application_info_unref>> info(
              webkit_application_info_new());
          webkit_application_info_set_name(info.get(), "qel-desktop");
          webkit_application_info_set_version(info.get(), VERSION_APPLICATION[0], VERSION_APPLICATION[1],
                                              VERSION_APPLICATION[2]);
          webkit_automation_session_set_application_info(session, info.get());
          g_signal_connect(
              session, "create-web-view", G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) -> WebKitWebView* {
                return sans_exception([&] { return (*static_cast<std::function<WebKitWebView*()>*>(d))(); });
              }),
              d);
        });
      }),
      fournir, [](gpointer d, GClosure*) { delete static_cast<std::function<WebKitWebView*()>*>(d); },
      GConnectFlags(0));
}

bool traiter_commande_test(appel::Appel& appel) {
  // False leaves the command to the caller. Once past this line the result is true, whether the
  // answer has been given, is still to come or is an error.
  if (!automatisation_active() || !appel.nom.starts_with("test|")) return false;
  auto repondeur = appel.repondeur;
  const nlohmann::json* args = std::get_if<nlohmann::json>(&appel.arguments);
  const nlohmann::json vide = nlohmann::json::object();
  if (!args || !args->is_object()) args = &vide;

  if (appel.nom == "test|octets") {
    size_t taille = args->value("taille", 256u);
    std::vector<uint8_t> octets(taille);
    // The cast keeps the low eight bits, so the pattern repeats each 256 bytes: byte 255 is 255,
    // byte 256 is 0 again. A test can thus check both order and length.
    for (size_t i = 0; i < taille; ++i) octets[i] = static_cast<uint8_t>(i);
    // A late answer, as a slow command's: the page may have sent nothing for a while when it comes.
    const auto delai = std::chrono::milliseconds(std::min(args->value("delaiMs", 0u), 60'000u));
    // The lambda captures nothing and takes its data as parameters: those are moved into the
    // coroutine's frame, whereas captures would die with the temporary lambda while the coroutine
    // is suspended.
    lancer([](std::vector<uint8_t> octets, std::chrono::milliseconds delai,
              std::shared_ptr<appel::Repondeur> r) -> awaitable<void> {
      if (delai.count() > 0) co_await dormir(delai);
      r->repondre(appel::Reponse::octets(std::move(octets)));
    }(std::move(octets), delai, repondeur));
    return true;
  }
  if (appel.nom == "test|emettre") {
    // From a runtime thread, as the application's own events are; under the name the test gives.
    auto nom_donne = args->find("nom");
    if (nom_donne == args->end() || !nom_donne->is_string()) {
      repondeur->repondre(Erreur("test|emettre : « nom » est attendu."));
      return true;
    }
    std::string nom = nom_donne->get<std::string>();
    nlohmann::json charges = args->value("charges", nlohmann::json::array());
    lancer([](std::string nom, nlohmann::json charges, std::shared_ptr<appel::Repondeur> r) -> awaitable<void> {
      // Events go out in the order of the array and before the answer; without "charges" nothing
      // is emitted and the answer still comes.
      for (const auto& c : charges) emettre_nom_libre(nom, c.dump());
      r->repondre(appel::Reponse::nul());
      co_return;
    }(std::move(nom), std::move(charges), repondeur));
    return true;
  }
  if (appel.nom == "test|redemarrer") {
    // Answered first, then restarted after 100 ms, to leave the reply time to reach the page
    // before the process goes.
    repondeur->repondre(appel::Reponse::nul());
    lancer([]() -> awaitable<void> {
      co_await dormir(std::chrono::milliseconds(100));
      redemarrer();
    }());
    return true;
  }
  repondeur->repondre(Erreur(appel::texte_introuvable(appel.nom)));
  return true;
}

std::string script_delais_page() {
  if (!automatisation_active()) return {};
  nlohmann::json delais = nlohmann::json::object();
  lire_delais_test(reglage_delais_test(), [&](std::string_view nom, std::chrono::milliseconds duree) {
    // Only names starting with "page_" concern the page; a "page_x" of 250 ms becomes
    // {"page_x":250}. With none, no script is produced and the page sees no such property.
    if (nom.starts_with("page_")) delais[std::string(nom)] = duree.count();
  });
  if (delais.empty()) return {};
  return "Object.defineProperty(window, '__QEL_DELAIS_TEST__', {value: Object.freeze(" + delais.dump() + ")});";
}

std::chrono::milliseconds retard_page_test() {
  if (!automatisation_active()) return std::chrono::milliseconds(0);
  const char* v = std::getenv("QEL_DESKTOP_RETARD_PAGE_TEST");
  unsigned ms = 0;
  // A text that is no number, or one too large for unsigned, leaves ms at 0. "1500ms" reads as
  // 1500, and 90000 is held to 60000.
  if (v) std::from_chars(v, v + std::string_view(v).size(), ms);
  return std::chrono::milliseconds(std::min(ms, 60000u));
}

void paniquer_si_demande() {
  if (!automatisation_active() || !variable_vaut_un("QEL_DESKTOP_PANIQUE_TEST")) return;
  // Thrown from the main loop, after the caller has returned, and within sans_exception, so that
  // it takes the same path as an exception in a real callback. G_SOURCE_REMOVE makes it happen
  // once.
  g_idle_add(
      [](gpointer) -> gboolean {
        sans_exception([]() -> void { throw std::runtime_error("panique de test demandée"); });
        return G_SOURCE_REMOVE;
      },
      nullptr);
}

}  // namespace qel::coquille
