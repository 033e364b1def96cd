#include "distant/connexion.h"

#include <unistd.h>

#include <cctype>
#include <nlohmann/json.hpp>

#include "lib/fichier.h"

namespace qel::distant {

namespace {

std::optional<std::string> texte_optionnel(const nlohmann::json& j, const char* cle) {
  auto it = j.find(cle);
  if (it == j.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw std::runtime_error("type");
  return it->get<std::string>();
}

}  // namespace

Reglage lire_serveur(const fs::path& dossier_app) {
  auto contenu = lire_fichier(dossier_app / "serveur.json", TAILLE_MAX_REGLAGES);
  if (!contenu) return {};
  try {
    auto j = nlohmann::json::parse(*contenu);
    if (!j.is_object()) return {};
    Reglage r;
    if (auto m = texte_optionnel(j, "mode")) r.mode = *m;
    if (r.mode != "local" && r.mode != "ssh" && r.mode != "direct") return {};
    r.version = texte_optionnel(j, "version");
    r.nom = texte_optionnel(j, "nom");
    r.url = texte_optionnel(j, "url");
    if (auto it = j.find("ssh"); it != j.end() && it->is_object()) {
      ReglageSsh s;
      s.utilisateur = it->value("utilisateur", "");
      s.hote = it->value("hote", "");
      s.port = it->value("port", uint16_t{22});
      r.ssh = s;
    }
    return r;
  } catch (...) {
    return {};
  }
}

std::optional<std::string> libelle_serveur(const Reglage& r) {
  if (r.mode == "ssh" && r.ssh) {
    std::string hote = r.ssh->hote.find(':') != std::string::npos ? "[" + r.ssh->hote + "]" : r.ssh->hote;
    std::string s = r.ssh->utilisateur + "@" + hote;
    if (r.ssh->port != 22) s += ":" + std::to_string(r.ssh->port);
    return s;
  }
  if (r.mode == "direct") return r.url;
  return std::nullopt;
}

std::string nom_poste_depuis(std::string_view nom_hote) {
  std::string_view court = nom_hote.substr(0, nom_hote.find('.'));
  std::string s;
  for (unsigned char c : court) {
    if (s.size() >= 48) break;
    char b = static_cast<char>(std::tolower(c));
    s += (std::isalnum(static_cast<unsigned char>(b)) && c < 0x80) || b == '-' ? b : '-';
  }
  if (s.empty()) s = "poste";
  return "desktop:" + s;
}

std::string nom_poste() {
  char nom[256] = {};
  if (::gethostname(nom, sizeof nom - 1) != 0) nom[0] = 0;
  return nom_poste_depuis(nom);
}

awaitable<Vide> reconnecter(Connexion&) { co_return Erreur("La connexion à un serveur n’est pas encore disponible."); }

}  // namespace qel::distant
