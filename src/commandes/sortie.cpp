#include "commandes/sortie.h"

#include "commandes/etat.h"
#include "conversations/archives.h"
#include "installation/installation.h"
#include "lib/fichier.h"
#include "lib/jeton.h"
#include "reglages/reglages.h"
#include "ssh/ssh.h"

namespace qel::commandes {

PlanSortie plan_sortie() {
  PlanSortie plan = delais_du_processus(DELAIS_SORTIE);
  plan.passerelle = passerelle::plan_sortie();
  return plan;
}

void arreter_a_la_sortie(Etat& etat, const PlanSortie& plan) {
  installation::annuler_a_la_sortie(etat.installation, plan.installation, plan.pas_installation);
  etat.arret_maj.arreter_a_la_sortie(plan.maj);
  const bool garder_actif = reglages::charger_reglages(etat.chemins.dossier_app).garderActif;
  passerelle::arreter_a_la_sortie(etat.passerelle, plan.passerelle, garder_actif);
  ssh::arreter_connexions_ssh(plan.ssh);
}

void sur_evenement_application(EvenementApplication e) {
  if (e != EvenementApplication::sortie) return;
  Etat* etat = etat_enregistre();
  // A termination signal that came before the setup hook ended the loop first: nothing was started to stop.
  if (!etat) return;
  const PlanSortie plan = plan_sortie();
  // First, while the gateway still answers: an archiving it has made gets recorded (or undone). The archive stays
  // closed for the rest of the process.
  conversations::fermer_archives(plan.archives);
  arreter_a_la_sortie(*etat, plan);
  // Once the features have stopped in their order, whatever still runs detached is stopped at its next wait.
  jeton_racine().annuler();
  retirer_temporaires_en_cours();
}

}  // namespace qel::commandes
