#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif
#include "pilote/pilote.h"

#include <glib.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "appel/routage.h"
#include "commandes/dispatcher.h"
#include "commandes/sortie.h"
#include "lib/application.h"
#include "lib/base64.h"
#include "app/demarrage.h"
#include "lib/evenements.h"
#include "lib/json.h"
#include "lib/plantage.h"
#include "lib/fin_runtime.h"

namespace qel::pilote {

namespace {

std::mutex verrou_sortie;

// One line, from pieces: a long answer goes out as it is, never copied into the line first.
void ecrire(std::initializer_list<std::string_view> morceaux) {
  std::lock_guard l(verrou_sortie);
  for (auto m : morceaux) std::fwrite(m.data(), 1, m.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void ecrire(const std::string& ligne) { ecrire({std::string_view(ligne)}); }

std::string json_texte(const nlohmann::json& j) {
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Calls not answered yet: at the end of input the driver waits for them before it exits.
std::atomic<int> en_vol{0};
bool fin_entree = false;
GMainLoop* boucle = nullptr;
int code_sortie = 0;

void terminer_si_fini() {
  sur_fil_principal([] {
    if (fin_entree && en_vol.load() == 0) g_main_loop_quit(boucle);
  });
}

class RepondeurPilote : public appel::Repondeur {
 public:
  explicit RepondeurPilote(nlohmann::json id) : id_(std::move(id)) { ++en_vol; }
  void repondre(Resultat<appel::Reponse> r) override {
    // Once: a command may answer early itself, before the dispatcher's answer (which is then dropped).
    if (repondu_.exchange(true)) return;
    ecrire_reponse(std::move(r));
    if (--en_vol == 0) terminer_si_fini();
  }

 private:
  void ecrire_reponse(Resultat<appel::Reponse> r) {
    std::string debut = "{\"id\":" + json_texte(id_) + ",";
    if (!r) {
      ecrire(debut + "\"erreur\":" + json_texte(r.erreur().texte) + "}");
    } else if (auto* t = std::get_if<std::string>(&r->contenu)) {
      ecrire({debut, "\"ok\":", *t, "}"});
    } else {
      ecrire(debut + "\"octets\":\"" + base64(std::get<std::vector<uint8_t>>(r->contenu)) + "\"}");
    }
  }

  nlohmann::json id_;
  std::atomic<bool> repondu_{false};
};

}  // namespace

void traiter_ligne(const std::string& ligne) {
  if (ligne.find_first_not_of(" \t\r") == std::string::npos) return;
  auto [entree, erreur, cles_doublees] = lire_json(ligne);
  if (entree.is_discarded()) {
    ecrire("{\"id\":null,\"erreur\":" + json_texte("Ligne illisible : " + *erreur) + "}");
    return;
  }
  nlohmann::json id = entree.is_object() && entree.contains("id") ? entree["id"] : nlohmann::json();
  // A line nested too deep is refused whole, under its id unless the id may be what was cut short.
  if (erreur && id.is_structured()) id = nullptr;
  auto repondeur = std::make_shared<RepondeurPilote>(id);
  if (erreur) {
    repondeur->repondre(Erreur("Appel invalide : " + *erreur + "."));
    return;
  }
  if (!entree.is_object() || !entree.contains("commande") || !entree["commande"].is_string()) {
    repondeur->repondre(Erreur("Il manque « commande »."));
    return;
  }
  appel::Appel appel;
  appel.nom = entree["commande"].get<std::string>();
  appel.repondeur = repondeur;
  if (auto it = entree.find("octets"); it != entree.end() && it->is_string()) {
    auto o = depuis_base64(it->get<std::string>());
    appel.arguments = o.value_or(std::vector<uint8_t>{});
  } else if (auto it = entree.find("args"); it != entree.end() && !it->is_null()) {
    appel.arguments = *it;
    for (auto& chemin : cles_doublees)
      if (chemin.size() >= 2 && chemin.front() == "args")
        appel.cles_doublees.emplace_back(std::make_move_iterator(chemin.begin() + 1),
                                         std::make_move_iterator(chemin.end()));
  }
  // The window's routing, with the same commands.
  appel::acheminer_appel(std::move(appel), commandes::distribuer_commande);
}

int executer() {
  app::ecouter_signaux();
  ::signal(SIGPIPE, SIG_IGN);
  installer_terminate();
  marquer_fil_principal();
  boucle = g_main_loop_new(nullptr, FALSE);

  definir_emetteur([](const std::string& nom, ChargePage charge) {
    ecrire({"{\"evenement\":", json_texte(nom), ",\"charge\":", texte_charge(charge), "}"});
  });
  definir_services({
      .quitter =
          [](int code) {
            sur_fil_principal([code] {
              code_sortie = code;
              g_main_loop_quit(boucle);
            });
          },
      .redemarrer = nullptr,
      .afficher_fenetre = nullptr,
  });

  if (auto r = app::initialiser_application(nullptr); !r) {
    std::fprintf(stderr, "Failed to setup app: %s\n", r.erreur().texte.c_str());
    return 1;
  }

  std::thread lecteur([] {
    std::string ligne;
    while (std::getline(std::cin, ligne)) sur_fil_principal([ligne] { traiter_ligne(ligne); });
    sur_fil_principal([] {
      fin_entree = true;
      terminer_si_fini();
    });
  });
  lecteur.detach();

  g_main_loop_run(boucle);
  commandes::sur_evenement_application(commandes::EvenementApplication::sortie);
  // Once the exit handling has run, no task resumes while the process ends (nor during the leak check below).
  if (!arreter_runtime()) std::fprintf(stderr, "qel-pilote : une tâche occupait encore le moteur à la sortie\n");
  std::fflush(stdout);
#ifdef __SANITIZE_ADDRESS__
  // _Exit skips the leak check that the sanitizer build runs at exit.
  __lsan_do_leak_check();
#endif
  std::_Exit(code_sortie);
}

}  // namespace qel::pilote
