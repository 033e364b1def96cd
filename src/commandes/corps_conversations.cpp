#include "commandes/corps.h"
#include "conversations/archives.h"
#include "conversations/cible.h"
#include "conversations/conversation.h"
#include "conversations/export.h"
#include "conversations/voix.h"
#include "lib/telechargements.h"

// The page's commands on conversations other than talking in them, and the gateway's voice.
namespace qel::commandes::cmd {

namespace cv = qel::conversations;

namespace {

// The gateway this command talks to, and the data folder of the local archive.
struct Contexte {
  api::CibleApi cible;
  fs::path dossier_app;
};

awaitable<Resultat<Contexte>> contexte(distant::Connexion& connexion, const Chemins& chemins) {
  QEL_CO_ESSAYER(cible, co_await cv::cible_api(connexion));
  Resultat<Contexte> c = Contexte{std::move(cible), chemins.dossier_app};
  co_return c;
}

// serveur.json is read on the blocking pool.
awaitable<std::string> source(const fs::path& dossier_app) {
  auto lire = [&] { return cv::source_passerelle(dossier_app); };
  co_return co_await bloquant(lire);
}

}  // namespace

awaitable<Resultat<std::vector<Conversation>>> lister_conversations(const Appel&, ArgumentsListerConversations args) {
  QEL_CO_ESSAYER(c, co_await contexte(args.connexion, args.chemins));
  co_return co_await cv::lister_sessions(c.cible, false);
}

awaitable<Resultat<CapacitesConversations>> capacites_conversations(const Appel&,
                                                                    ArgumentsCapacitesConversations args) {
  QEL_CO_ESSAYER(c, co_await contexte(args.connexion, args.chemins));
  auto capacites = co_await cv::lire_capacites_sessions(c.cible);
  co_return capacites;
}

awaitable<Resultat<std::vector<Conversation>>> lister_archivees(const Appel&, ArgumentsListerArchivees args) {
  QEL_CO_ESSAYER(c, co_await contexte(args.connexion, args.chemins));
  if ((co_await cv::lire_capacites_sessions(c.cible)).archivees) co_return co_await cv::lister_sessions(c.cible, true);
  auto locales = co_await cv::archivees_locales(c.cible, c.dossier_app);
  co_return locales;
}

awaitable<Resultat<Conversation>> modifier_conversation(const Appel&, ArgumentsModifierConversation args) {
  QEL_CO_ESSAYER(c, co_await contexte(args.connexion, args.chemins));
  QEL_CO_ESSAYER(changement, cv::corps_modification(args.titre, args.epinglee, args.archivee));
  // Once the application closes, an archiving the local archive could no longer record is not made.
  const bool archiver = args.archivee == true;
  const auto suivi = archiver ? cv::SuiviArchive::commencer() : std::nullopt;
  if (archiver && !suivi) co_return Erreur("L’application se ferme.");
  QEL_CO_ESSAYER(conversation, co_await cv::modifier_session(c.cible, args.sessionId, changement));
  if (!args.archivee.has_value() && !conversation.archivee) co_return conversation;
  const std::string label = co_await source(c.dossier_app);
  Vide note;
  auto noter = [&] { note = cv::archiver_localement(c.dossier_app, label, conversation); };
  co_await bloquant(noter);
  // Unarchived, pinned or renamed, a conversation stays in the gateway's lists whatever the local archive holds
  // (an entry out of date leaves it at the next listing). Archived, it is found again only through the local
  // archive when the gateway cannot list its archives: unrecorded, it would leave every list. The archiving is then
  // undone, and the user told.
  if (note || args.archivee != true || !conversation.archivee) co_return conversation;
  const CapacitesConversations capacites = co_await cv::lire_capacites_sessions(c.cible);
  if (capacites.archivees) co_return conversation;
  const nlohmann::json retour = {{"archived", false}};
  const Resultat<Conversation> annulee = co_await cv::modifier_session(c.cible, args.sessionId, retour);
  if (annulee && !annulee->archivee) co_return Erreur("Archivage annulé : " + note.erreur().texte);
  co_return Erreur("Conversation archivée dans Qel sans pouvoir être notée ici : seule la recherche la retrouvera. " +
                   note.erreur().texte);
}

awaitable<Vide> supprimer_conversation(const Appel&, ArgumentsSupprimerConversation args) {
  QEL_CO_ESSAYER(c, co_await contexte(args.connexion, args.chemins));
  QEL_CO_ESSAYER_VIDE(co_await cv::supprimer_session(c.cible, args.sessionId));
  const std::string label = co_await source(c.dossier_app);
  auto oublier = [&] { (void)cv::desarchiver_localement(c.dossier_app, label, args.sessionId); };
  co_await bloquant(oublier);
  co_return Vide();
}

awaitable<Resultat<std::vector<ResultatRecherche>>> rechercher_conversations(const Appel&,
                                                                             ArgumentsRechercherConversations args) {
  QEL_CO_ESSAYER(c, co_await contexte(args.connexion, args.chemins));
  co_return co_await cv::rechercher_sessions(c.cible, args.texte, args.archivees.value_or(false));
}

awaitable<Resultat<std::string>> exporter_conversation(const Appel&, ArgumentsExporterConversation args) {
  QEL_CO_ESSAYER(c, co_await contexte(args.connexion, args.chemins));
  // The folder `ouvrir` "fichier" accepts, so that the page can reveal the file.
  auto trouver = [] { return dossier_telechargements(); };
  const fs::path dossier = co_await bloquant(trouver);
  const auto format = args.format == "json" ? cv::FormatExport::json : cv::FormatExport::markdown;
  QEL_CO_ESSAYER(chemin, co_await cv::exporter_conversation(c.cible, args.sessionId, format, dossier));
  co_return chemin.string();
}

awaitable<Resultat<CapacitesVoix>> capacites_voix(const Appel&, ArgumentsCapacitesVoix args) {
  QEL_CO_ESSAYER(c, co_await contexte(args.connexion, args.chemins));
  auto document = co_await cv::capacites_api(c.cible);
  co_return cv::capacites_voix(document);
}

awaitable<Resultat<std::vector<uint8_t>>> synthetiser_voix(const Appel&, ArgumentsSynthetiserVoix args) {
  QEL_CO_ESSAYER(c, co_await contexte(args.connexion, args.chemins));
  const std::string label = co_await source(c.dossier_app);
  QEL_CO_ESSAYER(audio, co_await cv::synthetiser_voix(c.cible, label, args.texte, args.vitesse));
  co_return std::vector<uint8_t>(audio.begin(), audio.end());
}

}  // namespace qel::commandes::cmd
