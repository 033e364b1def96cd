/*
 * Turns a failed request into one French sentence for the user, chosen by the kind of failure;
 * `detail` is left out of it.
 */
#include <cerrno>

#include "http/adresse.h"
#include "http/http.h"
#include "lib/texte.h"

namespace qel::http {

Erreur Echec::erreur() const {
  const std::string h = citer(hote);
  switch (panne) {
    case Panne::requete_invalide: return Erreur("La requête vers " + h + " ne peut pas être envoyée (" + resume + ").");
    case Panne::resolution: return Erreur("L’adresse " + h + " est introuvable.");
    case Panne::connexion:
      // The system error only singles out a refused connection; other values, 0 included, share
      // the general sentence.
      if (erreur_os == ECONNREFUSED) return Erreur("La connexion à " + h + " est refusée.");
      return Erreur("Impossible de se connecter à " + h + ".");
    case Panne::delai: return Erreur("Le serveur " + h + " n’a pas répondu dans le délai imparti.");
    case Panne::securite: return Erreur("La connexion sécurisée avec " + h + " a échoué (" + resume + ").");
    case Panne::trop_volumineux: return Erreur("La réponse de " + h + " est refusée : elle est trop volumineuse.");
    case Panne::statut: return Erreur("Le serveur " + h + " a répondu " + std::to_string(statut) + ".");
    case Panne::pair_refuse:
      return Erreur("La requête vers " + h + " n’est pas envoyée : la connexion ne mène pas à cet ordinateur.");
    // The one message that does not name the host: it explains the rule on keys instead.
    case Panne::pair_public: return Erreur(std::string(TEXTE_CLE_EN_CLAIR));
    case Panne::annulee: return Erreur("La requête vers " + h + " est annulée.");
    case Panne::fermeture: return Erreur("La requête vers " + h + " est interrompue : le programme se ferme.");
    // Leaves the switch for the general sentence below. With no `default`, a compiler can warn
    // when a new `Panne` has no case.
    case Panne::transfert: break;
  }
  return Erreur("L’échange avec " + h + " a échoué (" + resume + ").");
}

}  // namespace qel::http
