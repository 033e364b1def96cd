#include "distant/connexion.h"

#include <unistd.h>

#include <cstring>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>

#include "lib/fichier.h"
#include "lib/json.h"
#include "lib/texte.h"

namespace qel::distant {

namespace {

using json = nlohmann::json;

// Any form the format does not allow makes the whole record unusable.
struct Illisible {};

// Parses the text, refusing a key repeated in any object (the parser itself would keep the last one).
std::optional<json> analyser_sans_doublon(std::string_view texte) {
  auto lu = lire_json(texte);
  if (lu.erreur || !lu.cles_doublees.empty()) return std::nullopt;
  return std::move(lu.valeur);
}

std::optional<std::string> texte_ou_absent(const json& o, const char* cle) {
  auto it = o.find(cle);
  if (it == o.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw Illisible{};
  return it->get<std::string>();
}

// An integer from 0 to 65535; 22.0, -1 and 70000 are not ports.
uint16_t port(const json& v) {
  if (!v.is_number_integer()) throw Illisible{};
  if (v.is_number_unsigned()) {
    auto n = v.get<uint64_t>();
    if (n > 65535) throw Illisible{};
    return static_cast<uint16_t>(n);
  }
  auto n = v.get<int64_t>();
  if (n < 0 || n > 65535) throw Illisible{};
  return static_cast<uint16_t>(n);
}

const json& membre(const json& o, const char* cle) {
  auto it = o.find(cle);
  if (it == o.end()) throw Illisible{};
  return *it;
}

Reglage construire(const json& j) {
  if (!j.is_object()) throw Illisible{};
  Reglage r;
  if (auto it = j.find("mode"); it != j.end()) {
    if (!it->is_string()) throw Illisible{};
    auto mode = mot_depuis<ModeConnexion>(it->get_ref<const std::string&>());
    if (!mode) throw Illisible{};
    r.mode = *mode;
  }
  if (auto it = j.find("ssh"); it != j.end() && !it->is_null()) {
    if (!it->is_object()) throw Illisible{};
    const json& u = membre(*it, "utilisateur");
    const json& h = membre(*it, "hote");
    if (!u.is_string() || !h.is_string()) throw Illisible{};
    r.ssh = CibleSsh{u.get<std::string>(), h.get<std::string>(), port(membre(*it, "port"))};
  }
  if (auto it = j.find("port_api"); it != j.end() && !it->is_null()) r.port_api = port(*it);
  r.url = texte_ou_absent(j, "url");
  r.version = texte_ou_absent(j, "version");
  if (auto it = j.find("empreintes"); it != j.end()) {
    if (!it->is_array()) throw Illisible{};
    for (const auto& e : *it) {
      if (!e.is_string()) throw Illisible{};
      r.empreintes.push_back(e.get<std::string>());
    }
  }
  r.nom = texte_ou_absent(j, "nom");
  return r;
}

nlohmann::ordered_json ou_nul(const std::optional<std::string>& v) {
  return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json();
}

// One writer at a time from the write of the new text to its rename.
std::mutex verrou_ecriture;

}  // namespace

Reglage lire_serveur_texte(std::string_view contenu) {
  auto j = analyser_sans_doublon(contenu);
  if (!j) return {};
  try {
    return construire(*j);
  } catch (const Illisible&) {
    return {};
  }
}

Reglage lire_serveur(const fs::path& dossier_app) {
  auto contenu = lire_fichier(dossier_app / "serveur.json", TAILLE_MAX_REGLAGES, Liens::refuses);
  if (!contenu) return {};
  return lire_serveur_texte(*contenu);
}

std::string texte_serveur(const Reglage& r) {
  using ojson = nlohmann::ordered_json;
  ojson j;
  j["mode"] = en_texte(r.mode);
  if (r.ssh)
    j["ssh"] = ojson{{"utilisateur", r.ssh->utilisateur}, {"hote", r.ssh->hote}, {"port", r.ssh->port}};
  else
    j["ssh"] = nullptr;
  j["port_api"] = r.port_api ? ojson(*r.port_api) : ojson();
  j["url"] = ou_nul(r.url);
  j["version"] = ou_nul(r.version);
  j["empreintes"] = ojson::array();
  for (const auto& e : r.empreintes) j["empreintes"].push_back(e);
  j["nom"] = ou_nul(r.nom);
  return j.dump(2, ' ', false, ojson::error_handler_t::replace) + "\n";
}

Vide ecrire_serveur(const fs::path& dossier_app, const Reglage& r) {
  QEL_ESSAYER_VIDE(creer_dossiers(dossier_app));
  const std::string texte = texte_serveur(r);
  std::lock_guard l(verrou_ecriture);
  return remplacer_fichier(dossier_app / "serveur.json", texte);
}

std::optional<std::string> libelle_serveur(const Reglage& r) {
  if (r.mode == ModeConnexion::ssh && r.ssh) return libelle_ssh(*r.ssh);
  if (r.mode == ModeConnexion::direct) return r.url;
  return std::nullopt;
}

std::string nom_poste_depuis(std::string_view nom_hote) {
  const std::string texte = texte_avec_remplacement(nom_hote);
  std::string_view court = std::string_view(texte).substr(0, texte.find('.'));
  std::string s;
  size_t caracteres = 0;
  for (size_t i = 0; i < court.size() && caracteres < 48; ++caracteres) {
    PointCode p = point_code(court, i);
    const size_t longueur = p.longueur ? p.longueur : 1;
    const char32_t c = p.valeur;
    if (longueur == 1 && c >= 'A' && c <= 'Z')
      s += static_cast<char>(c - 'A' + 'a');
    else if (longueur == 1 && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'))
      s += static_cast<char>(c);
    else
      s += '-';
    i += longueur;
  }
  if (s.empty()) s = "poste";
  return "desktop:" + s;
}

std::string nom_poste() {
  char nom[257] = {};
  // The name ends at its first zero byte, or after 256 bytes when the system wrote none.
  if (::gethostname(nom, 256) != 0) nom[0] = 0;
  return nom_poste_depuis(std::string_view(nom, ::strnlen(nom, 256)));
}

}  // namespace qel::distant

namespace qel::distant {

Jeton Generation::suivante() {
  ++n_;
  return std::exchange(fin_, jeton_racine().enfant());
}

Generation::Instant Generation::instant() const {
  std::lock_guard verrou(m_);
  return {n_.load(), fin_};
}

void Generation::perdre(uint64_t numero) {
  Jeton quittee;
  {
    std::lock_guard verrou(m_);
    if (n_.load() != numero) return;
    quittee = std::exchange(fin_, jeton_racine().enfant());
  }
  quittee.annuler();
}

Generation::Annonce Generation::avancer() {
  Jeton quittee;
  {
    std::lock_guard verrou(m_);
    quittee = suivante();
    ++annonces_;
    attendue_ = true;
  }
  // Outside the lock: the runs' wake-ups run here, and may look at the generation.
  quittee.annuler();
  return Annonce(*this);
}

void Generation::conclure() {
  std::lock_guard verrou(m_);
  // What shows once the last command has shown its result is that generation's gateway, whatever it is (a start
  // that found its gateway running, a reconnection to the same server): the next change is a change again.
  if (--annonces_ == 0) attendue_ = false;
}

uint64_t Generation::observer(uint64_t regard, const std::string& cible, bool locale, bool vivante) {
  std::optional<Jeton> quittee;
  std::unique_lock verrou(m_);
  // Older news: a snapshot that began before one already counted may have read the files or the gateway before.
  if (regard < dernier_regard_) return n_.load();
  dernier_regard_ = regard;
  const bool processus_inconnu = locale && cible == "local";
  // This computer's gateway with no process known (stopped, not started yet) is still the last one seen: its
  // conversations stay readable while Qel is stopped, and the next start, naming its own process, is another.
  const bool garde = processus_inconnu && cible_ && cible_->starts_with("local");
  const bool autre = cible_ && *cible_ != cible && !garde;
  // A known process that comes to answer is the start counted when its process was first seen; only a gateway
  // whose process is not known shows another start by answering again.
  const bool revenue = cible_ && processus_inconnu && vivante && !vivante_;
  if (!garde) cible_ = cible;
  vivante_ = vivante;
  if (autre || revenue) {
    if (attendue_)
      attendue_ = false;  // the gateway the command announced: its generation already moved
    else
      quittee = suivante();
  }
  const uint64_t n = n_.load();
  verrou.unlock();
  if (quittee) quittee->annuler();
  return n;
}

}  // namespace qel::distant
