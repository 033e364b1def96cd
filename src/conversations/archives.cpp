#include "conversations/archives.h"

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <set>

#include "distant/connexion.h"
#include "lib/fichier.h"
#include "lib/json.h"
#include "lib/temps.h"

namespace qel::conversations {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Every read-change-write cycle of archives.json, whichever command runs it: overlapping cycles would otherwise
// lose one another's change. Held only around file work, never across a gateway request.
std::mutex verrou_archives;

// Far more than 200 conversations for each of many gateways; a larger file is not one we wrote.
constexpr uint64_t TAILLE_MAX_ARCHIVES = 32u << 20;

fs::path fichier_archives(const fs::path& dossier) { return dossier / "archives.json"; }

// What is on disk: the archive, or why it cannot be used.
struct Lecture {
  Archives archives;
  bool absent = false;
  bool illisible = false;
};

Lecture lire_disque(const fs::path& dossier) {
  Lecture l;
  auto lu = lire_fichier_regulier(fichier_archives(dossier), TAILLE_MAX_ARCHIVES, Liens::refuses);
  if (!lu.contenu) {
    (lu.erreur == ENOENT ? l.absent : l.illisible) = true;
    return l;
  }
  auto a = lire_archives(*lu.contenu);
  if (!a) {
    l.illisible = true;
    return l;
  }
  l.archives = std::move(*a);
  return l;
}

// An archive that cannot be read is kept under another name before anything replaces it: it may be a passing
// read failure or the work of another version, and the user's archives must not go with it.
Vide mettre_de_cote(const fs::path& dossier) {
  const fs::path fichier = fichier_archives(dossier);
  std::string base = fichier.string() + ".illisible-" + std::to_string(maintenant());
  std::string nom = base;
  std::error_code ec;
  for (int n = 2; fs::exists(fs::symlink_status(nom, ec)); ++n) nom = base + "-" + std::to_string(n);
  if (std::rename(fichier.c_str(), nom.c_str()) != 0 && errno != ENOENT) return erreur_systeme(errno);
  return {};
}

Vide enregistrer_archives(const fs::path& dossier, const Archives& a) {
  QEL_ESSAYER_VIDE(creer_dossiers(dossier));
  return remplacer_fichier(fichier_archives(dossier), texte_archives(a));
}

template <class Changer>
Vide changer_archives(const fs::path& dossier, Changer changer) {
  std::lock_guard garde(verrou_archives);
  // The window and the headless driver, or two sessions, share one archive.
  QEL_ESSAYER_VIDE(creer_dossiers(dossier));
  QEL_ESSAYER(verrou, VerrouFichier::prendre(fichier_archives(dossier)));
  Lecture l = lire_disque(dossier);
  if (l.illisible) QEL_ESSAYER_VIDE(mettre_de_cote(dossier));
  changer(l.archives);
  return enregistrer_archives(dossier, l.archives);
}

void retirer(std::vector<Conversation>& liste, const std::string& id) {
  std::erase_if(liste, [&](const Conversation& c) { return c.id == id; });
}

}  // namespace

std::string source_passerelle(const fs::path& dossier_app) {
  auto r = distant::lire_serveur(dossier_app);
  if (!distant::distant(r)) return "local";
  auto libelle = distant::libelle_serveur(r);
  return libelle && !libelle->empty() ? *libelle : "serveur";
}

std::string texte_archives(const Archives& a) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  for (const auto& [label, liste] : a) j[label] = contrat_detail::valeur(liste);
  return j.dump(2, ' ', false, json::error_handler_t::replace);
}

Resultat<Archives> lire_archives(std::string_view texte) {
  // nlohmann keeps the last of two equal keys without a word: the reader lists them.
  const Erreur illisible("archives.json illisible");
  auto lu = lire_json(texte);
  const json& j = lu.valeur;
  if (lu.erreur || !lu.cles_doublees.empty() || !j.is_object()) return illisible;
  Archives a;
  for (const auto& [label, liste] : j.items()) {
    if (!liste.is_array()) return illisible;
    auto& cible = a[label];
    for (const json& c : liste) {
      // A record as `Conversation`'s reader takes it (the page's contract): anything else is not ours.
      auto conversation = depuis_json<Conversation>(c);
      if (!conversation) return illisible;
      cible.push_back(std::move(*conversation));
    }
  }
  return a;
}

Archives charger_archives(const fs::path& dossier_app) {
  std::lock_guard garde(verrou_archives);
  return lire_disque(dossier_app).archives;
}

Vide archiver_localement(const fs::path& dossier_app, const std::string& label, const Conversation& c) {
  return changer_archives(dossier_app, [&](Archives& a) {
    auto& liste = a[label];
    retirer(liste, c.id);
    if (c.archivee) liste.insert(liste.begin(), c);
  });
}

Vide desarchiver_localement(const fs::path& dossier_app, const std::string& label, const std::string& id) {
  return changer_archives(dossier_app, [&](Archives& a) {
    if (auto it = a.find(label); it != a.end()) retirer(it->second, id);
  });
}

awaitable<std::vector<Conversation>> archivees_locales(const api::CibleApi& cible, const fs::path& dossier_app) {
  std::string label;
  auto lire = [&] {
    label = source_passerelle(dossier_app);
    auto a = charger_archives(dossier_app);
    auto it = a.find(label);
    return it == a.end() ? std::vector<Conversation>() : std::move(it->second);
  };
  std::vector<Conversation> stockees = co_await bloquant(lire);
  std::vector<Conversation> reponse;
  for (const Conversation& stockee : stockees) {
    auto fraiche = co_await lire_session(cible, stockee.id);
    if (fraiche && fraiche->archivee) {
      reponse.push_back(std::move(*fraiche));
    } else if (fraiche) {
      // No longer archived on the gateway: it leaves the archive (a failure to write is not the user's concern).
      const Conversation& c = *fraiche;
      auto oublier = [&] { (void)archiver_localement(dossier_app, label, c); };
      co_await bloquant(oublier);
    } else if (fraiche.erreur().texte.find("n’existe plus") != std::string::npos) {
      auto oublier = [&] { (void)desarchiver_localement(dossier_app, label, stockee.id); };
      co_await bloquant(oublier);
    } else {
      reponse.push_back(stockee);
    }
  }
  co_return reponse;
}

}  // namespace qel::conversations
