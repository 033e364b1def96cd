#include "maj/maj.h"

#include <charconv>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "http/http.h"
#include "lib/agent.h"
#include "lib/evenements.h"
#include "lib/fichier.h"
#include "lib/url.h"
#include "maj/image.h"
#include "maj/manifeste.h"
#include "maj/minisign.h"

namespace qel::maj {

namespace {

// Limits of the component: the whole manifest in 60 s; the package, whatever its size, as long as bytes keep
// coming (a total limit would fail every large image on a slow link).
constexpr auto LIMITE_MANIFESTE = std::chrono::milliseconds(60'000);
constexpr auto CONNEXION = std::chrono::milliseconds(60'000);
constexpr auto SANS_PROGRES = std::chrono::seconds(60);
constexpr size_t TAILLE_MAX_MANIFESTE = 1u << 20;
constexpr size_t TAILLE_MAX_PAQUET = size_t{1} << 30;

nlohmann::ordered_json ou_nul(const std::optional<std::string>& v) { return v ? nlohmann::ordered_json(*v) : nullptr; }

http::Requete requete_maj(const ConfigMaj& config, std::string url) {
  http::Requete r;
  r.url = std::move(url);
  r.connexion = CONNEXION;
  r.protocoles = "https";
  r.redirections = 5;
  r.mandataire = http::Mandataire::environnement;
  r.agent_utilisateur = AGENT_UTILISATEUR;
  r.racine_en_plus = config.racine_en_plus;
  return r;
}

// What the download gathers on the engine's thread; read by the task once the transfer has ended.
struct Telechargement {
  std::string octets;
  std::optional<uint64_t> total;
};

std::optional<uint64_t> longueur_annoncee(const std::vector<http::EnTete>& entetes) {
  for (const auto& [nom, valeur] : entetes) {
    if (nom != "content-length") continue;
    uint64_t n = 0;
    auto [fin, err] = std::from_chars(valeur.data(), valeur.data() + valeur.size(), n);
    if (err == std::errc() && fin == valeur.data() + valeur.size() && !valeur.empty()) return n;
  }
  return std::nullopt;
}

}  // namespace

nlohmann::ordered_json MajApp::en_json() const {
  nlohmann::ordered_json j;
  j["actuelle"] = actuelle;
  j["disponible"] = ou_nul(disponible);
  j["notes"] = ou_nul(notes);
  j["date"] = ou_nul(date);
  j["mode"] = mode;
  j["message"] = ou_nul(message);
  return j;
}

nlohmann::ordered_json ProgressionMaj::en_json() const {
  nlohmann::ordered_json j;
  j["etape"] = etape;
  j["recu"] = recu;
  j["total"] = total ? nlohmann::ordered_json(*total) : nullptr;
  return j;
}

ConfigMaj config_effective() {
  ConfigMaj c = config_publiee();
  if (auto url = url_maj()) {
    c.endpoint = *url;
    // Only beside a test endpoint on this computer; an unreadable file is ignored.
    if (const char* ca = std::getenv("QEL_DESKTOP_MAJ_CA"); ca && *ca) {
      auto pem = lire_fichier_regulier(ca, TAILLE_MAX_REGLAGES);
      if (pem.contenu) c.racine_en_plus = std::move(pem.contenu);
    }
    // The tests' own signing key, trusted only by a session already pointed at a release server on this
    // computer under the tests' authority: every other session checks packages against the release key.
    if (const char* cle = std::getenv("QEL_DESKTOP_MAJ_CLE_TEST"); cle && *cle && c.racine_en_plus) c.cle = cle;
  }
  return c;
}

std::string mode_maj() { return std::getenv("APPIMAGE") ? "integree" : "lien"; }

void emettre_progression_maj(const ProgressionMaj& p) { emettre("qel://maj-app", p.en_json().dump()); }

awaitable<MajApp> chercher_maj(EmplacementMaj& emplacement, const ConfigMaj& config) {
  MajApp reponse;
  reponse.actuelle = config.version_actuelle;
  reponse.mode = mode_maj();

  http::Requete r = requete_maj(config, config.endpoint);
  r.totale = LIMITE_MANIFESTE;
  r.corps_max = TAILLE_MAX_MANIFESTE;
  r.entetes.emplace_back("Accept", "application/json");
  auto issue = co_await http::transferer(std::move(r));
  if (auto* e = std::get_if<http::Echec>(&issue)) {
    reponse.message = "Vérification impossible : " + e->erreur().texte;
    co_return reponse;
  }
  const auto& rep = std::get<http::Reponse>(issue);
  auto offre = analyser_manifeste(rep.statut, rep.corps, config);
  if (!offre) {
    reponse.message = "Vérification impossible : " + offre.erreur().texte;
    co_return reponse;
  }
  if (!*offre) co_return reponse;

  MajEnAttente& maj = **offre;
  reponse.disponible = maj.version;
  reponse.notes = maj.notes;
  if (auto d = maj.manifeste.find("pub_date"); d != maj.manifeste.end() && d->is_string())
    reponse.date = d->get<std::string>();
  auto acces = co_await emplacement.prendre();
  *acces = std::move(maj);
  co_return reponse;
}

awaitable<Vide> appliquer_maj(EmplacementMaj& emplacement, const ConfigMaj& config) {
  if (mode_maj() != "integree") co_return Erreur("Ce paquet (.deb) se met à jour depuis la page de téléchargement.");
  // Checked before anything is taken or fetched: a refused copy keeps its pending update.
  auto trouver_image = [] { return image_a_remplacer(EnvironnementImage::du_processus()); };
  auto image = co_await bloquant(trouver_image);
  if (!image) co_return std::move(image).erreur();

  std::optional<MajEnAttente> maj;
  {
    auto acces = co_await emplacement.prendre();
    maj = std::exchange(*acces, std::nullopt);
  }
  if (!maj) co_return Erreur("Aucune mise à jour à installer : vérifiez d’abord.");
  const std::string echec = "La mise à jour " + maj->version + " n’a pas pu être installée";

  auto cle = lire_cle_minisign(config.cle);
  if (!cle) co_return Erreur(echec, std::move(cle).erreur());

  auto telechargement = std::make_shared<Telechargement>();
  http::Requete r = requete_maj(config, maj->url);
  r.totale = std::nullopt;
  r.sans_progres = SANS_PROGRES;
  r.corps_max = TAILLE_MAX_PAQUET;
  r.refuser_erreurs = true;
  r.entetes.emplace_back("Accept", "application/octet-stream");
  r.sur_entetes = [telechargement](const std::vector<http::EnTete>& entetes) {
    telechargement->total = longueur_annoncee(entetes);
  };
  r.flux = [telechargement](std::string_view morceau) {
    telechargement->octets.append(morceau);
    emettre_progression_maj({"telechargement", telechargement->octets.size(), telechargement->total});
  };
  auto issue = co_await http::transferer(std::move(r));
  if (auto* e = std::get_if<http::Echec>(&issue)) {
    if (e->panne == http::Panne::statut)
      co_return Erreur("Download request failed with status: " + std::to_string(e->statut));
    co_return Erreur(echec, e->erreur());
  }
  if (auto statut = std::get<http::Reponse>(issue).statut; statut < 200 || statut > 299)
    co_return Erreur("Download request failed with status: " + std::to_string(statut));

  const std::string& octets = telechargement->octets;
  // Hashing a large image takes a while: off the runtime's threads, like the writing.
  auto verifier = [&] { return verifier_minisign(octets, maj->signature, *cle); };
  if (auto v = co_await bloquant(verifier); !v) co_return Erreur(echec, std::move(v).erreur());
  const uint64_t taille = octets.size();
  emettre_progression_maj({"installation", taille, taille});
  auto remplacer = [&] { return remplacer_image(*image, octets); };
  if (auto v = co_await bloquant(remplacer); !v) co_return std::move(v).erreur();
  emettre_progression_maj({"installee", taille, taille});
  co_return Vide();
}

}  // namespace qel::maj
