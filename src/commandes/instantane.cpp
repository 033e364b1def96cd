#include "commandes/instantane.h"

#include "commandes/corps.h"
#include "config/config.h"
#include "distant/appairage.h"
#include "distant/connexion.h"
#include "lib/contrat_page.h"
#include "lib/texte.h"
#include "outil/localisation.h"
#include "passerelle/passerelle.h"
#include "rapport_auto/rapport_auto.h"
#include "reglages/reglages.h"

namespace qel::commandes {

namespace {

// A record written by an older copy, or by hand, is shown as a fresh pairing would have stored it.
std::optional<std::string> affichable(const std::optional<std::string>& t, size_t n) {
  return t ? std::optional(texte_affichable(*t, n)) : std::nullopt;
}

// "~/…" when the assistant's folder lies inside the home folder (compared component by component).
std::string dossier_affiche(const fs::path& qel_home, const fs::path& home) {
  auto q = qel_home.begin();
  for (auto h = home.begin(); h != home.end(); ++h, ++q) {
    if (h->empty() && std::next(h) == home.end()) break;  // a trailing separator
    if (q == qel_home.end() || *q != *h) return texte_chemin(qel_home);
  }
  fs::path reste;
  for (; q != qel_home.end(); ++q)
    if (!q->empty()) reste /= *q;
  return "~/" + texte_chemin(reste);
}

// `model: name` in place of the mapping: a scalar that is text (not null, a boolean or a number).
bool scalaire_texte(const YAML::Node& n) {
  return n.IsScalar() && config::genre_scalaire(n) == config::GenreScalaire::texte;
}

struct Modele {
  std::string fournisseur, nom;
  std::optional<std::string> base_url;
  bool cle_renseignee = false;
};

std::optional<Modele> lire_modele(const std::optional<YAML::Node>& config, const config::Environnement& env) {
  if (!config) return std::nullopt;
  std::optional<std::string> nom, fournisseur, base_url, cle;
  try {
    YAML::Node m = (*config)["model"];
    if (m && scalaire_texte(m)) {
      nom = m.Scalar();
    } else {
      nom = config::valeur_yaml(*config, "model", "default");
      if (!nom) nom = config::valeur_yaml(*config, "model", "name");
      fournisseur = config::valeur_yaml(*config, "model", "provider");
      base_url = config::valeur_yaml(*config, "model", "base_url");
      cle = config::valeur_yaml(*config, "model", "api_key");
    }
  } catch (const YAML::Exception&) {
    return std::nullopt;
  }
  if (!nom) return std::nullopt;
  Modele r{fournisseur.value_or("auto"), *nom, base_url, cle.has_value()};
  if (!r.cle_renseignee) {
    auto renseignee = [&](const std::string& v) {
      auto it = env.find(v);
      return it != env.end() && !it->second.empty();
    };
    for (const auto& v : config::cles_fournisseur(r.fournisseur)) r.cle_renseignee = r.cle_renseignee || renseignee(v);
    if (r.fournisseur == "auto") r.cle_renseignee = r.cle_renseignee || renseignee("OPENROUTER_API_KEY");
  }
  return r;
}

// Everything the snapshot reads from files, read together on the blocking pool (never on the runtime's
// threads: a slow or network-mounted home would stall every task).
struct Lectures {
  outil::InstallationLocale installation;
  std::optional<std::string> version;
  config::Environnement env;
  std::optional<YAML::Node> config;
  distant::Reglage serveur;
  bool parcours_termine = false;
  std::optional<rapport_auto::Decision> decision;
};

Lectures lire_fichiers(const Chemins& c) {
  Lectures l{outil::localiser_installation(c), outil::lire_version_installee(c.prefixe),
             // One reading of `.env` serves both the model's key and the gateway's port, so that a snapshot never
             // mixes two versions of the file.
             config::lire_env(c.qel_home), config::lire_config_yaml(c.qel_home), distant::lire_serveur(c.dossier_app),
             reglages::charger_reglages(c.dossier_app).parcoursTermine, rapport_auto::lire_decision(c.qel_home)};
  return l;
}

}  // namespace

awaitable<EtatQel> calculer_etat(const Instantane& etat) {
  const Chemins& c = etat.chemins;
  distant::Generation& generation = etat.connexion.generation;
  const uint64_t regard = generation.regarder();
  auto lire = [&c] { return std::optional<Lectures>(lire_fichiers(c)); };
  const Lectures lu = std::move(*co_await bloquant(lire));
  EtatQel j;
  j.plateforme = Plateforme::linux;
  j.versionApp = QEL_VERSION;

  auto* presente = std::get_if<outil::Presente>(&lu.installation);
  auto* incomplete = std::get_if<outil::Incomplete>(&lu.installation);
  j.installe = presente != nullptr;
  if (incomplete) j.installationIncomplete = incomplete->raison;
  j.versionQel = lu.version;
  if (presente) j.lanceur = texte_chemin(presente->commande);
  j.qelHome = dossier_affiche(c.qel_home, c.home);

  const config::Environnement& env = lu.env;
  const auto& config = lu.config;
  auto modele = lire_modele(config, env);
  j.configure = modele.has_value();
  if (modele) j.modele = EtatModele{modele->fournisseur, modele->nom, modele->base_url, modele->cle_renseignee};
  if (config) {
    try {
      j.modeAccords = config::valeur_yaml(*config, "approvals", "mode");
    } catch (const YAML::Exception&) {
    }
  }

  const uint16_t port_env = config::api_locale(env).port;
  const distant::Reglage& serveur = lu.serveur;
  EtatPasserelle& p = j.passerelle;
  const bool locale = !distant::distant(serveur);
  auto vivante = [&p] { return p.statut == StatutPasserelle::prete || p.statut == StatutPasserelle::externe; };
  {
    auto g = co_await etat.passerelle.prendre();
    passerelle::verifier_fin_passerelle(*g, c.dossier_app);
    p.statut = g->statut;
    p.port = g->api_lancement ? g->api_lancement->port : port_env;
    p.gereeParApp = g->processus != nullptr || g->pid.has_value() || g->par_service;
    p.message = g->message;
    if (locale) {
      // Another process is another start of the gateway, even when no snapshot saw it down in between. Counted
      // under the record's lock: two snapshots count what they saw in the order they saw it.
      std::string cible = "local";
      if (g->processus)
        cible += " " + std::to_string(g->processus->pid());
      else if (g->pid)
        cible += " " + std::to_string(*g->pid);
      j.generation = static_cast<int64_t>(generation.observer(regard, cible, true, vivante()));
    }
  }
  std::optional<std::string> version_serveur;
  bool trousseau = true;
  if (!locale) {
    auto cx = co_await etat.connexion.prendre();
    p.statut = cx->joignable         ? StatutPasserelle::prete
               : cx->derniere_erreur ? StatutPasserelle::erreur
                                     : StatutPasserelle::demarrage;
    p.message = cx->joignable ? std::nullopt : cx->derniere_erreur;
    p.gereeParApp = false;
    version_serveur = cx->version_serveur ? cx->version_serveur : serveur.version;
    trousseau = cx->url_base ? cx->trousseau_ok : true;
    const std::string cible =
        std::string(en_texte(serveur.mode)) + " " + distant::libelle_serveur(serveur).value_or("");
    j.generation = static_cast<int64_t>(generation.observer(regard, cible, false, vivante()));
  }

  j.premierLancement = !lu.parcours_termine;
  j.installationPossible = true;
  if (lu.decision) j.rapportsAutomatiques = lu.decision->automatique;
  j.connexion = {serveur.mode, distant::libelle_serveur(serveur), affichable(serveur.nom, distant::CARACTERES_MAX_NOM),
                 affichable(version_serveur, distant::CARACTERES_MAX_VERSION), trousseau};
  co_return j;
}

awaitable<EtatQel> emettre_etat(const Instantane& instantane) {
  auto j = co_await calculer_etat(instantane);
  emettre_page_etat(j);
  co_return j;
}

namespace cmd {

awaitable<Resultat<EtatQel>> etat_qel(const Appel&, ArgumentsEtatQel args) {
  auto etat = co_await calculer_etat(args.instantane);
  co_return etat;
}

}  // namespace cmd
}  // namespace qel::commandes
