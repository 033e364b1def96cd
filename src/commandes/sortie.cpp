#include "commandes/sortie.h"

#include <signal.h>

#include <thread>

#include "commandes/etat.h"
#include "commandes/reglages.h"
#include "passerelle/interne.h"
#include "passerelle/passerelle.h"

namespace qel::commandes {

namespace {

using horloge = std::chrono::steady_clock;

void annuler_installation(Etat& etat, const PlanSortie& plan) {
  std::optional<Annulation> annulation;
  {
    auto suivi = etat.installation->essayer();
    if (!suivi) return;
    annulation = std::exchange((*suivi)->annulation, std::nullopt);
  }
  if (!annulation || !*annulation) return;
  (*annulation)->declencher();
  const auto limite = horloge::now() + plan.installation;
  while (horloge::now() < limite) {
    if (auto suivi = etat.installation->essayer(); suivi && !(*suivi)->en_cours) return;
    std::this_thread::sleep_for(plan.pas_installation);
  }
}

// Looks every `pas` until `fini` says so or `attente` has run out; true when it did.
template <class F>
bool guetter(F fini, std::chrono::milliseconds attente, std::chrono::milliseconds pas) {
  const auto debut = horloge::now();
  while (true) {
    if (fini()) return true;
    if (horloge::now() - debut >= attente) return false;
    std::this_thread::sleep_for(pas);
  }
}

void arreter_enfant(processus::Enfant& enfant, const PlanSortie& plan) {
  if (enfant.statut()) return;
  auto fini = [&] { return enfant.essayer_attendre().has_value(); };
  for (auto [sig, attente] : {std::pair{SIGINT, plan.sigint}, std::pair{SIGTERM, plan.sigterm}}) {
    enfant.signaler_groupe(sig);
    if (guetter(fini, attente, plan.pas)) return;
  }
  enfant.signaler_groupe(SIGKILL);
  enfant.signaler(SIGKILL);
}

void arreter_pid(uint32_t pid, const PlanSortie& plan) {
  const pid_t p = static_cast<pid_t>(pid);
  auto disparu = [&] { return !passerelle::interne::processus_vivant(pid); };
  for (auto [sig, attente] : {std::pair{SIGINT, plan.sigint}, std::pair{SIGTERM, plan.sigterm}}) {
    if (!passerelle::est_notre_passerelle(pid)) return;
    ::kill(-p, sig);
    ::kill(p, sig);
    if (guetter(disparu, attente, plan.pas)) return;
  }
  if (passerelle::est_notre_passerelle(pid)) ::kill(-p, SIGKILL);
}

void arreter_passerelle(Etat& etat, const PlanSortie& plan) {
  const bool garder_actif = charger_reglages(etat.chemins.dossier_app).garderActif;
  std::unique_ptr<processus::Enfant> enfant;
  std::optional<uint32_t> pid;
  {
    // A status snapshot holds this lock for an instant: a few tries, never a wait.
    std::optional<Verrouille<PasserelleGeree>::Acces> p;
    guetter([&] { return (p = etat.passerelle.essayer()).has_value(); }, plan.essai_verrou, std::chrono::milliseconds(50));
    if (!p) return;
    enfant = std::move((*p)->processus);
    pid = std::exchange((*p)->pid, std::nullopt);
  }
  if (garder_actif) return;  // the handle goes without stopping its process; passerelle.pid stays
  if (enfant) {
    arreter_enfant(*enfant, plan);
    passerelle::interne::retirer_fichier_pid(etat.chemins.dossier_app);
    return;
  }
  if (!pid) return;
  if (passerelle::est_notre_passerelle(*pid)) {
    arreter_pid(*pid, plan);
    passerelle::interne::retirer_fichier_pid(etat.chemins.dossier_app);
  } else if (passerelle::interne::processus_disparu(*pid)) {
    passerelle::interne::retirer_fichier_pid(etat.chemins.dossier_app);
  }
}

}  // namespace

PlanSortie plan_sortie() {
  const auto& d = passerelle::delais();
  PlanSortie plan;
  plan.sigint = d.sortie_sigint;
  plan.sigterm = d.sortie_sigterm;
  plan.pas = d.pas_sortie;
  return plan;
}

void arreter_a_la_sortie(Etat& etat, const PlanSortie& plan) {
  annuler_installation(etat, plan);
  arreter_passerelle(etat, plan);
}

void sur_evenement_application(EvenementApplication e) {
  if (e != EvenementApplication::sortie) return;
  Etat* etat = etat_enregistre();
  if (!etat) panique_etat_non_gere();
  arreter_a_la_sortie(*etat, plan_sortie());
}

}  // namespace qel::commandes
