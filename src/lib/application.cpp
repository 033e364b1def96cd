#include "lib/application.h"

#include <glib.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "lib/plantage.h"

namespace qel {

namespace {
std::mutex verrou;
Services& services() {
  static Services s;
  return s;
}
std::thread::id fil_principal;
}  // namespace

void definir_services(Services s) {
  std::lock_guard l(verrou);
  services() = std::move(s);
}

void quitter(int code) {
  std::function<void(int)> f;
  {
    std::lock_guard l(verrou);
    f = services().quitter;
  }
  if (f) f(code);
}

void redemarrer() {
  std::function<void()> f;
  {
    std::lock_guard l(verrou);
    f = services().redemarrer;
  }
  if (f) f();
}

void afficher_fenetre_principale() {
  std::function<void()> f;
  {
    std::lock_guard l(verrou);
    f = services().afficher_fenetre;
  }
  if (f) sur_fil_principal(f);
}

Vide copier_presse_papiers(const std::string& texte) {
  std::function<bool(const std::string&)> f;
  {
    std::lock_guard l(verrou);
    f = services().copier_texte;
  }
  const Erreur absent("Le presse-papiers n’est pas accessible ici.");
  if (!f) return absent;
  auto fait = std::make_shared<std::promise<bool>>();
  auto issue = fait->get_future();
  sur_fil_principal([f, texte, fait] { fait->set_value(f(texte)); });
  // The main loop answers within a frame; one stopped for good (the program ending) is not waited for.
  if (issue.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return absent;
  try {
    if (issue.get()) return {};
  } catch (const std::future_error&) {
    // The main loop ended with the copy still queued.
  }
  return absent;
}

void sur_fil_principal(std::function<void()> f) {
  auto* p = new std::function<void()>(std::move(f));
  // Always queued, even from the main thread itself, so that everything keeps its submission order.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer d) -> gboolean {
        sans_exception([&] { (*static_cast<std::function<void()>*>(d))(); });
        return G_SOURCE_REMOVE;
      },
      p, [](gpointer d) { delete static_cast<std::function<void()>*>(d); });
}

bool est_fil_principal() { return std::this_thread::get_id() == fil_principal; }
void exiger_fil_principal(std::source_location ou) {
  if (!est_fil_principal()) panique("main-thread-only code called from another thread", ou);
}
void marquer_fil_principal() { fil_principal = std::this_thread::get_id(); }

}  // namespace qel
