/*
 * Maps each command name to the body that runs it, for the dispatcher to look up. An entry fills
 * exactly one of its two body slots and leaves the other null: the first holds a body run as a
 * task of its own, the second one run to its end on the calling thread, as for nettoyer_texte.
 * Whoever runs an entry must therefore test which slot is set before calling it.
 */
#include "commandes/corps.h"
#include "commandes/table.h"

namespace qel::commandes {

const std::vector<EntreeCommande>& table_commandes() {
  // Built at the first call, which C++ guards against threads arriving together; later calls reuse
  // the same vector. The names are views of string literals, so they stay valid as long as the
  // program runs.
  static const std::vector<EntreeCommande> table = {
      {"etat_qel", &cmd::etat_qel, nullptr},
      {"lire_reglages", &cmd::lire_reglages, nullptr},
      {"ecrire_reglages", &cmd::ecrire_reglages, nullptr},
      {"lire_journal", &cmd::lire_journal, nullptr},
      {"ajouter_journal", &cmd::ajouter_journal, nullptr},
      {"ouvrir", &cmd::ouvrir, nullptr},
      {"notifier", &cmd::notifier, nullptr},
      {"redemarrer_app", nullptr, &cmd::redemarrer_app},
      {"installer_qel", &cmd::installer_qel, nullptr},
      {"annuler_installation", &cmd::annuler_installation, nullptr},
      {"verifier_espace", nullptr, &cmd::verifier_espace},
      {"rapport_installeur", nullptr, &cmd::rapport_installeur},
      {"demarrer_passerelle", &cmd::demarrer_passerelle, nullptr},
      {"arreter_passerelle", &cmd::arreter_passerelle, nullptr},
      {"redemarrer_passerelle", &cmd::redemarrer_passerelle, nullptr},
      {"ecrire_mode_accords", &cmd::ecrire_mode_accords, nullptr},
      {"enregistrer_modele", &cmd::enregistrer_modele, nullptr},
      {"verifier_modele", &cmd::verifier_modele, nullptr},
      {"envoyer_message", &cmd::envoyer_message, nullptr},
      {"repondre_accord", &cmd::repondre_accord, nullptr},
      {"arreter_tache", &cmd::arreter_tache, nullptr},
      {"lister_conversations", &cmd::lister_conversations, nullptr},
      {"lister_archivees", &cmd::lister_archivees, nullptr},
      {"lire_conversation", &cmd::lire_conversation, nullptr},
      {"modifier_conversation", &cmd::modifier_conversation, nullptr},
      {"supprimer_conversation", &cmd::supprimer_conversation, nullptr},
      {"rechercher_conversations", &cmd::rechercher_conversations, nullptr},
      {"capacites_conversations", &cmd::capacites_conversations, nullptr},
      {"exporter_conversation", &cmd::exporter_conversation, nullptr},
      {"capacites_voix", &cmd::capacites_voix, nullptr},
      {"synthetiser_voix", &cmd::synthetiser_voix, nullptr},
      {"connecter_serveur", &cmd::connecter_serveur, nullptr},
      {"connecter_serveur_direct", &cmd::connecter_serveur_direct, nullptr},
      {"reconnecter_serveur", &cmd::reconnecter_serveur, nullptr},
      {"utiliser_qel_local", &cmd::utiliser_qel_local, nullptr},
      {"preparer_rapport", &cmd::preparer_rapport, nullptr},
      {"envoyer_rapport", &cmd::envoyer_rapport, nullptr},
      {"signaler_erreur_interface", &cmd::signaler_erreur_interface, nullptr},
      {"decider_rapports_automatiques", &cmd::decider_rapports_automatiques, nullptr},
      {"nettoyer_texte", nullptr, &cmd::nettoyer_texte},
      {"verifier_maj_app", &cmd::verifier_maj_app, nullptr},
      {"installer_maj_app", &cmd::installer_maj_app, nullptr},
      {"verifier_mise_a_jour", &cmd::verifier_mise_a_jour, nullptr},
  };
  // Handed out by reference to a constant vector that never grows or moves, so a pointer to one of
  // its entries may be kept after the call.
  return table;
}

}  // namespace qel::commandes
