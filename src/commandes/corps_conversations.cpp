#include <array>

#include "commandes/arguments.h"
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

awaitable<Resultat<Contexte>> contexte(const Appel& a) {
  auto etat = arg_etat(a);
  if (!etat) co_return std::move(etat).erreur();
  Etat& e = **etat;
  auto cible = co_await cv::cible_api(e.connexion);
  if (!cible) co_return std::move(cible).erreur();
  Resultat<Contexte> c = Contexte{std::move(*cible), e.chemins.dossier_app};
  co_return c;
}

// serveur.json is read on the blocking pool.
awaitable<std::string> source(const fs::path& dossier_app) {
  auto lire = [&] { return cv::source_passerelle(dossier_app); };
  co_return co_await bloquant(lire);
}

}  // namespace

awaitable<Resultat<Reponse>> lister_conversations(const Appel& a) {
  auto c = co_await contexte(a);
  if (!c) co_return std::move(c).erreur();
  auto liste = co_await cv::lister_sessions(c->cible, false);
  if (!liste) co_return std::move(liste).erreur();
  co_return Reponse::json(cv::en_json(*liste));
}

awaitable<Resultat<Reponse>> capacites_conversations(const Appel& a) {
  auto c = co_await contexte(a);
  if (!c) co_return std::move(c).erreur();
  auto capacites = co_await cv::lire_capacites_sessions(c->cible);
  co_return Reponse::json(cv::en_json(capacites));
}

awaitable<Resultat<Reponse>> lister_archivees(const Appel& a) {
  auto c = co_await contexte(a);
  if (!c) co_return std::move(c).erreur();
  if ((co_await cv::lire_capacites_sessions(c->cible)).archivees) {
    auto liste = co_await cv::lister_sessions(c->cible, true);
    if (!liste) co_return std::move(liste).erreur();
    co_return Reponse::json(cv::en_json(*liste));
  }
  auto liste = co_await cv::archivees_locales(c->cible, c->dossier_app);
  co_return Reponse::json(cv::en_json(liste));
}

awaitable<Resultat<Reponse>> modifier_conversation(const Appel& a) {
  auto id = arg_texte(a, "sessionId");
  if (!id) co_return std::move(id).erreur();
  auto titre = arg_texte_ou_nul(a, "titre");
  if (!titre) co_return std::move(titre).erreur();
  auto epinglee = arg_booleen_ou_nul(a, "epinglee");
  if (!epinglee) co_return std::move(epinglee).erreur();
  auto archivee = arg_booleen_ou_nul(a, "archivee");
  if (!archivee) co_return std::move(archivee).erreur();
  auto c = co_await contexte(a);
  if (!c) co_return std::move(c).erreur();
  auto changement = cv::corps_modification(*titre, *epinglee, *archivee);
  if (!changement) co_return std::move(changement).erreur();
  auto conversation = co_await cv::modifier_session(c->cible, *id, *changement);
  if (!conversation) co_return std::move(conversation).erreur();
  if (archivee->has_value() || conversation->archivee) {
    const std::string label = co_await source(c->dossier_app);
    // The gateway's change stands whatever becomes of the local archive.
    auto suivre = [&] { (void)cv::archiver_localement(c->dossier_app, label, *conversation); };
    co_await bloquant(suivre);
  }
  co_return Reponse::json(cv::en_json(*conversation));
}

awaitable<Resultat<Reponse>> supprimer_conversation(const Appel& a) {
  auto id = arg_texte(a, "sessionId");
  if (!id) co_return std::move(id).erreur();
  auto c = co_await contexte(a);
  if (!c) co_return std::move(c).erreur();
  if (auto fait = co_await cv::supprimer_session(c->cible, *id); !fait) co_return std::move(fait).erreur();
  const std::string label = co_await source(c->dossier_app);
  auto oublier = [&] { (void)cv::desarchiver_localement(c->dossier_app, label, *id); };
  co_await bloquant(oublier);
  co_return Reponse::nul();
}

awaitable<Resultat<Reponse>> rechercher_conversations(const Appel& a) {
  auto texte = arg_texte(a, "texte");
  if (!texte) co_return std::move(texte).erreur();
  auto archivees = arg_booleen_ou_nul(a, "archivees");
  if (!archivees) co_return std::move(archivees).erreur();
  auto c = co_await contexte(a);
  if (!c) co_return std::move(c).erreur();
  auto resultats = co_await cv::rechercher_sessions(c->cible, *texte, archivees->value_or(false));
  if (!resultats) co_return std::move(resultats).erreur();
  co_return Reponse::json(cv::en_json(*resultats));
}

awaitable<Resultat<Reponse>> exporter_conversation(const Appel& a) {
  auto id = arg_texte(a, "sessionId");
  if (!id) co_return std::move(id).erreur();
  static constexpr std::array<std::string_view, 2> formats{"markdown", "json"};
  auto format = arg_variante(a, "format", formats);
  if (!format) co_return std::move(format).erreur();
  auto c = co_await contexte(a);
  if (!c) co_return std::move(c).erreur();
  // The folder `ouvrir` "fichier" accepts, so that the page can reveal the file.
  auto trouver = [] { return dossier_telechargements(); };
  const fs::path dossier = co_await bloquant(trouver);
  auto chemin = co_await cv::exporter_conversation(
      c->cible, *id, *format == "json" ? cv::FormatExport::json : cv::FormatExport::markdown, dossier);
  if (!chemin) co_return std::move(chemin).erreur();
  co_return Reponse::json(nlohmann::json(chemin->string()));
}

awaitable<Resultat<Reponse>> capacites_voix(const Appel& a) {
  auto c = co_await contexte(a);
  if (!c) co_return std::move(c).erreur();
  auto document = co_await cv::capacites_api(c->cible);
  co_return Reponse::json(cv::en_json(cv::capacites_voix(document)));
}

awaitable<Resultat<Reponse>> synthetiser_voix(const Appel& a) {
  auto texte = arg_texte(a, "texte");
  if (!texte) co_return std::move(texte).erreur();
  auto vitesse = arg_nombre_ou_nul(a, "vitesse");
  if (!vitesse) co_return std::move(vitesse).erreur();
  auto c = co_await contexte(a);
  if (!c) co_return std::move(c).erreur();
  const std::string label = co_await source(c->dossier_app);
  auto audio = co_await cv::synthetiser_voix(c->cible, label, *texte, *vitesse);
  if (!audio) co_return std::move(audio).erreur();
  co_return Reponse::octets(std::vector<uint8_t>(audio->begin(), audio->end()));
}

}  // namespace qel::commandes::cmd
