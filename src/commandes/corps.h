/*
 * Declares one function per command of the page, all taking the call as `const Appel&` and giving
 * a Resultat<Reponse>. Those returning an awaitable may suspend, for a lock or the blocking pool
 * for instance; the four that return the Resultat itself run to their end in one go. A coroutine
 * stores a reference parameter as a reference, not as a copy, so the Appel must outlive the
 * awaited body.
 */
#pragma once
// The bodies of the 43 commands, each extracting its own arguments (etat first) and answering.
#include "commandes/dispatcher.h"

namespace qel::commandes::cmd {

awaitable<Resultat<Reponse>> etat_qel(const Appel& a);
awaitable<Resultat<Reponse>> lire_reglages(const Appel& a);
awaitable<Resultat<Reponse>> ecrire_reglages(const Appel& a);
awaitable<Resultat<Reponse>> lire_journal(const Appel& a);
awaitable<Resultat<Reponse>> ajouter_journal(const Appel& a);
awaitable<Resultat<Reponse>> ouvrir(const Appel& a);
awaitable<Resultat<Reponse>> notifier(const Appel& a);
Resultat<Reponse> redemarrer_app(const Appel& a);
awaitable<Resultat<Reponse>> installer_qel(const Appel& a);
awaitable<Resultat<Reponse>> annuler_installation(const Appel& a);
Resultat<Reponse> verifier_espace(const Appel& a);
Resultat<Reponse> rapport_installeur(const Appel& a);
// With a remote server recorded, this reconnects to it instead of starting the local gateway, and
// so does redemarrer_passerelle; arreter_passerelle answers with an error in that case.
awaitable<Resultat<Reponse>> demarrer_passerelle(const Appel& a);
awaitable<Resultat<Reponse>> arreter_passerelle(const Appel& a);
awaitable<Resultat<Reponse>> redemarrer_passerelle(const Appel& a);
awaitable<Resultat<Reponse>> ecrire_mode_accords(const Appel& a);
awaitable<Resultat<Reponse>> enregistrer_modele(const Appel& a);
awaitable<Resultat<Reponse>> verifier_modele(const Appel& a);
awaitable<Resultat<Reponse>> envoyer_message(const Appel& a);
awaitable<Resultat<Reponse>> repondre_accord(const Appel& a);
awaitable<Resultat<Reponse>> arreter_tache(const Appel& a);
awaitable<Resultat<Reponse>> lister_conversations(const Appel& a);
// Asks the gateway when its capabilities say it can list archives, else falls back on the local
// archive.
awaitable<Resultat<Reponse>> lister_archivees(const Appel& a);
awaitable<Resultat<Reponse>> lire_conversation(const Appel& a);
awaitable<Resultat<Reponse>> modifier_conversation(const Appel& a);
// The local archive's entry is dropped only after the gateway has deleted the session, and a
// failure to drop it is not reported.
awaitable<Resultat<Reponse>> supprimer_conversation(const Appel& a);
awaitable<Resultat<Reponse>> rechercher_conversations(const Appel& a);
awaitable<Resultat<Reponse>> capacites_conversations(const Appel& a);
awaitable<Resultat<Reponse>> exporter_conversation(const Appel& a);
awaitable<Resultat<Reponse>> capacites_voix(const Appel& a);
awaitable<Resultat<Reponse>> synthetiser_voix(const Appel& a);
awaitable<Resultat<Reponse>> connecter_serveur(const Appel& a);
awaitable<Resultat<Reponse>> connecter_serveur_direct(const Appel& a);
awaitable<Resultat<Reponse>> reconnecter_serveur(const Appel& a);
awaitable<Resultat<Reponse>> utiliser_qel_local(const Appel& a);
awaitable<Resultat<Reponse>> preparer_rapport(const Appel& a);
awaitable<Resultat<Reponse>> envoyer_rapport(const Appel& a);
awaitable<Resultat<Reponse>> signaler_erreur_interface(const Appel& a);
awaitable<Resultat<Reponse>> decider_rapports_automatiques(const Appel& a);
Resultat<Reponse> nettoyer_texte(const Appel& a);
awaitable<Resultat<Reponse>> verifier_maj_app(const Appel& a);
awaitable<Resultat<Reponse>> installer_maj_app(const Appel& a);
awaitable<Resultat<Reponse>> verifier_mise_a_jour(const Appel& a);

}  // namespace qel::commandes::cmd
