/*
 * Starts a run on the gateway, reads its status, stops it and answers its approval requests. The
 * calls that take a connexion resolve a cible from it first, then build a request for one point
 * and await the reply; statut_tache takes a cible already resolved, so envoyer_message can reuse
 * its own for the follow-up read. In envoyer_message the generation is noted before the first
 * suspension and compared after the last, because the gateway can be replaced during the awaits
 * between.
 */
#include "conversations/taches.h"

#include "conversations/cible.h"
#include "conversations/messages.h"
#include "conversations/json_direct.h"
#include "lib/texte.h"

namespace qel::conversations {

using namespace std::literals;

namespace {

nlohmann::json premier_echange(const std::string& texte) {
  return nlohmann::json::array({{{"content", SALUTATION}, {"role", en_texte(RoleMessage::assistant)}},
                                {{"content", texte}, {"role", en_texte(RoleMessage::user)}}});
}

// A missing key, a value that is not a string and a document that is not an object come back alike
// as nullopt: a "run_id" of 12 reads as absent. An empty string is returned as found.
std::optional<std::string> chaine_de(const nlohmann::json& objet, const char* cle) {
  if (!objet.is_object()) return std::nullopt;
  auto it = objet.find(cle);
  if (it == objet.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// By default dump throws on invalid UTF-8; with replace the bad bytes become U+FFFD and the body
// can still be written.
std::string ecrire_corps(const nlohmann::json& corps) {
  return corps.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

awaitable<Resultat<Lancement>> envoyer_message(distant::Connexion& connexion, std::optional<std::string> session,
                                               std::string texte) {
  if (rogner_unicode(texte).empty()) co_return Erreur("Votre message est vide.");
  // Number and stop token come from one reading, taken before cible_api suspends, so that a change
  // during that await is also caught by the comparison at the end.
  const auto instant = connexion.generation.instant();
  const uint64_t generation = instant.numero;
  QEL_CO_ESSAYER(cible, co_await cible_api(connexion));
  // Written as it goes, keys in the printer's order: a long history is never held as a tree of values.
  std::string corps = "{";
  // Counts the messages written. Zero leaves the history key out altogether; with two kept, the
  // first opens the array, the second starts with a comma, and the bracket closes after the loop.
  size_t gardes = 0;
  if (session) {
    // An unreadable history does not stop the run: it goes as the conversation's first exchange.
    if (auto messages = co_await lire_messages(cible, *session)) {
      for (const auto& m : *messages) {
        const auto role = mot_depuis<RoleMessage>(m.role);
        if ((role != RoleMessage::user && role != RoleMessage::assistant) || rogner_unicode(m.contenu).empty())
          continue;
        corps += gardes++ ? ",{\"content\":"sv : "\"conversation_history\":[{\"content\":"sv;
        json_direct::ajouter_texte(corps, m.contenu);
        corps += ",\"role\":"sv;
        json_direct::ajouter_texte(corps, m.role);
        corps += '}';
      }
    }
    if (gardes) corps += "],"sv;
  }
  corps += "\"input\":"sv;
  // With a history the text goes as a plain string; without one, even for an existing session
  // whose messages were all skipped, it goes as the greeting and text pair.
  if (gardes)
    json_direct::ajouter_texte(corps, texte);
  else
    corps += ecrire_corps(premier_echange(texte));
  if (session) {
    corps += ",\"session_id\":"sv;
    json_direct::ajouter_texte(corps, *session);
  }
  corps += '}';
  auto requete = api::requete_point(cible, api::point::creer_tache);
  requete.corps(std::move(corps));
  QEL_CO_ESSAYER(reponse, co_await api::appeler_json(std::move(requete), cible));
  auto run = chaine_de(reponse, "run_id");
  if (!run) co_return Erreur("Réponse inattendue de Qel (run_id absent).");
  Lancement l{{*run, session, static_cast<int64_t>(generation)}, cible, instant.fin};
  if (!session) {
    // The reply's own id first: without one, every follow-up message would start a new conversation.
    l.tache.sessionId = chaine_de(reponse, "session_id");
    // A failed status read is passed over: the run has already been accepted, so it is returned
    // without a session id.
    if (!l.tache.sessionId)
      if (auto statut = co_await statut_tache(cible, *run)) l.tache.sessionId = chaine_de(*statut, "session_id");
  }
  if (connexion.generation.actuelle() != generation) {
    noter_au_journal_technique(connexion.chemins.dossier_app, "qel-desktop : réponse de la tâche " +
                                                                  abreger(l.tache.runId) + " écartée (génération " +
                                                                  std::to_string(generation) + ", remplacée depuis).");
    co_return Erreur("Qel a changé pendant l’envoi : votre demande n’est pas suivie ici. Renvoyez-la.");
  }
  Resultat<Lancement> r = std::move(l);
  co_return r;
}

awaitable<Resultat<nlohmann::json>> statut_tache(const api::CibleApi& cible, std::string run,
                                                 std::optional<Jeton> annulation) {
  auto requete = api::requete_point(cible, api::point::statut_tache, run);
  requete.requete().annulation = std::move(annulation);
  co_return co_await api::appeler_json(std::move(requete), cible);
}

awaitable<Vide> arreter_tache(distant::Connexion& connexion, std::string run) {
  QEL_CO_ESSAYER(cible, co_await cible_api(connexion));
  auto requete = api::requete_point(cible, api::point::arreter_tache, run);
  requete.corps("{}");
  co_return co_await api::appeler(std::move(requete), cible);
}

awaitable<Vide> repondre_accord(distant::Connexion& connexion, std::string run, ChoixAccord choix,
                                std::optional<std::string> request_id) {
  QEL_CO_ESSAYER(cible, co_await cible_api(connexion));
  nlohmann::json corps{{"choice", en_texte(choix)}};
  // Without an id the key is left out rather than sent as null.
  if (request_id) corps["request_id"] = *request_id;
  auto requete = api::requete_point(cible, api::point::accord_tache, run);
  requete.corps(ecrire_corps(corps));
  co_return co_await api::appeler(std::move(requete), cible);
}

}  // namespace qel::conversations
