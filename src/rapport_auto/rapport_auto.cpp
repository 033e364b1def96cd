#include "rapport_auto/rapport_auto.h"

#include <fcntl.h>
#include <glib.h>
#include <openssl/evp.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>

#include "lib/fichier.h"
#include "lib/json.h"
#include "lib/systeme.h"
#include "lib/temps.h"
#include "lib/texte.h"
#include "rapport/motif.h"

namespace qel::rapport_auto {

namespace {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

// A pending report larger than this is none we wrote: it is removed unread.
constexpr uint64_t TAILLE_MAX_EN_ATTENTE = 16u << 20;

// The values of a record given as an object (keys in any order, others skipped) or as an array in field order.
std::optional<std::vector<const json*>> champs(const json& v, std::initializer_list<std::string_view> cles,
                                               size_t requis) {
  std::vector<const json*> valeurs(cles.size(), nullptr);
  if (v.is_array()) {
    if (v.size() < requis || v.size() > cles.size()) return std::nullopt;
    for (size_t i = 0; i < v.size(); ++i) valeurs[i] = &v[i];
  } else if (v.is_object()) {
    size_t i = 0;
    for (auto cle : cles) {
      if (auto it = v.find(std::string(cle)); it != v.end()) valeurs[i] = &*it;
      ++i;
    }
    for (size_t r = 0; r < requis; ++r)
      if (!valeurs[r]) return std::nullopt;
  } else {
    return std::nullopt;
  }
  return valeurs;
}

std::optional<int64_t> entier_signe(const json& v) {
  if (v.is_number_integer()) return v.get<int64_t>();
  if (v.is_number_unsigned() && v.get<uint64_t>() <= static_cast<uint64_t>(INT64_MAX)) return v.get<int64_t>();
  return std::nullopt;
}

std::optional<uint32_t> entier_32(const json& v) {
  auto n = entier_signe(v);
  if (!n || *n < 0 || *n > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(*n);
}

std::optional<Trace> lire_trace(const json& v) {
  auto c = champs(v, {"dernier", "repetitions"}, 2);
  if (!c) return std::nullopt;
  auto dernier = entier_signe(*(*c)[0]);
  auto repetitions = entier_32(*(*c)[1]);
  if (!dernier || !repetitions) return std::nullopt;
  return Trace{*dernier, *repetitions};
}

std::optional<Etat> lire_etat_strict(std::string_view texte) {
  auto v = lire_json_strict(texte);
  if (!v) return std::nullopt;
  auto c = champs(*v, {"signatures", "envois"}, 0);
  if (!c) return std::nullopt;
  Etat e;
  if (const json* s = (*c)[0]) {
    if (!s->is_object()) return std::nullopt;
    for (const auto& [cle, valeur] : s->items()) {
      auto t = lire_trace(valeur);
      if (!t) return std::nullopt;
      e.signatures[cle] = *t;
    }
  }
  if (const json* l = (*c)[1]) {
    if (!l->is_array()) return std::nullopt;
    for (const auto& x : *l) {
      auto n = entier_signe(x);
      if (!n) return std::nullopt;
      e.envois.push_back(*n);
    }
  }
  return e;
}

const DelaisExpediteur& delais_envoi() { return delais_du_processus(DELAIS_RAPPORTS_AUTO); }

// The per-character lower case of the signature: GLib's simple mapping, which depends on no locale, and the
// one unconditional mapping to two characters.
void ajouter_minuscule(std::u32string& sortie, char32_t c) {
  if (c == 0x130) {
    sortie += U'i';
    sortie += char32_t{0x307};
    return;
  }
  sortie += static_cast<char32_t>(g_unichar_tolower(static_cast<gunichar>(c)));
}

std::string utf8(char32_t c) {
  char tampon[8];
  int n = g_unichar_to_utf8(static_cast<gunichar>(c), tampon);
  return std::string(tampon, static_cast<size_t>(n));
}

std::string sha256_hex(std::string_view texte) {
  unsigned char empreinte[EVP_MAX_MD_SIZE];
  unsigned int taille = 0;
  EVP_Digest(texte.data(), texte.size(), empreinte, &taille, EVP_sha256(), nullptr);
  return hexadecimal(empreinte, taille);
}

}  // namespace

// --- Consent ---

std::optional<Decision> lire_decision_texte(std::string_view texte) {
  auto v = lire_json_strict(texte);
  if (!v) return std::nullopt;
  auto d = depuis_json<Decision>(*v);
  if (!d) return std::nullopt;
  return std::move(*d);
}

std::optional<Decision> lire_decision(const fs::path& qel_home) {
  auto contenu = lire_fichier(qel_home / "rapports.json", TAILLE_MAX_REGLAGES, Liens::refuses);
  if (!contenu) return std::nullopt;
  return lire_decision_texte(*contenu);
}

bool rapports_auto_actifs(const fs::path& qel_home) {
  auto d = lire_decision(qel_home);
  return d && d->automatique;
}

std::string ecrire_decision(const Decision& d) { return en_json(d).dump(2) + "\n"; }

Resultat<Decision> decider_rapports_automatiques(const Chemins& c, bool automatique, int64_t quand) {
  Decision d{automatique, date_iso(quand), "qel-desktop"};
  QEL_ESSAYER_VIDE(ecrire_atomique(c.qel_home / "rapports.json", ecrire_decision(d)));
  if (!automatique) {
    std::error_code ec;
    fs::remove_all(dossier_attente(c.dossier_app), ec);
  } else {
    reveil_rapports().declencher();
  }
  return d;
}

// --- The record ---

Etat lire_etat_texte(std::string_view texte) { return lire_etat_strict(texte).value_or(Etat{}); }

namespace {

// Held around each read-change-write of the record, by every process on this home.
std::optional<VerrouFichier> verrouiller_etat_rapports(const fs::path& dossier_app) {
  if (!creer_dossiers(dossier_app)) return std::nullopt;
  auto v = VerrouFichier::prendre(dossier_app / "rapports-automatiques.json");
  if (!v) return std::nullopt;
  return std::move(*v);
}

}  // namespace

Etat lire_etat_rapports(const fs::path& dossier_app) {
  auto contenu = lire_fichier(dossier_app / "rapports-automatiques.json", TAILLE_MAX_REGLAGES, Liens::refuses);
  if (!contenu) return {};
  return lire_etat_texte(*contenu);
}

Etat elaguer(Etat e, int64_t maintenant) {
  std::erase_if(e.envois, [&](int64_t t) { return maintenant - t >= FENETRE_ENVOIS; });
  std::erase_if(e.signatures, [&](const auto& s) { return maintenant - s.second.dernier >= DUREE_SIGNATURE; });
  return e;
}

std::string etat_en_texte(const Etat& e) {
  ojson j;
  j["signatures"] = ojson::object();
  for (const auto& [cle, t] : e.signatures)
    j["signatures"][cle] = {{"dernier", t.dernier}, {"repetitions", t.repetitions}};
  j["envois"] = ojson::array();
  for (int64_t t : e.envois) j["envois"].push_back(t);
  return j.dump(2);
}

void ecrire_etat_rapports(const fs::path& dossier_app, Etat e, int64_t maintenant) {
  (void)ecrire_atomique(dossier_app / "rapports-automatiques.json", etat_en_texte(elaguer(std::move(e), maintenant)));
}

Vide ecrire_atomique(const fs::path& chemin, std::string_view contenu) {
  if (chemin.has_parent_path()) QEL_ESSAYER_VIDE(creer_dossiers(chemin.parent_path()));
  return remplacer_fichier(chemin, contenu);
}

// --- Signatures ---

std::string normaliser_signature(std::string_view message) {
  static const rapport::Motif tmp(
      R"((?:/private)?/var/folders/[^/\p{White_Space}]+/[^/\p{White_Space}]+/[A-Za-z0-9]/)");
  static const rapport::Motif suffixe(R"(([A-Za-z0-9_-])\.[A-Za-z0-9]{6,})" QEL_B_APRES_MOT);
  static const rapport::Motif hex(QEL_B_AVANT_MOT "[0-9A-Fa-f]{8,}" QEL_B_APRES_MOT);
  std::string texte = texte_avec_remplacement(message);
  for (auto [motif, par] : {std::pair{&tmp, "<tmp>/"}, {&suffixe, "$1.<x>"}, {&hex, "<hex>"}}) {
    // On an engine failure the text goes on as it is: the signature is only coarser.
    if (auto r = motif->remplacer(texte, par)) texte = std::move(*r);
  }

  std::u32string normal;
  std::u32string bas;
  for (size_t i = 0; i < texte.size() && normal.size() < 300;) {
    PointCode p = point_code(texte, i);
    i += p.longueur ? p.longueur : 1;
    bas.clear();
    ajouter_minuscule(bas, p.longueur ? p.valeur : U'\uFFFD');
    for (char32_t c : bas) {
      if (normal.size() >= 300) break;
      if (c >= U'0' && c <= U'9') {
        if (normal.empty() || normal.back() != U'#') normal += U'#';
      } else if (blanc_unicode(c)) {
        if (normal.empty() || normal.back() != U' ') normal += U' ';
      } else {
        normal += c;
      }
    }
  }
  std::string sortie;
  for (char32_t c : normal) sortie += utf8(c);
  return std::string(rogner_unicode(sortie));
}

std::string signature_rapport(std::string_view etape, std::string_view message) {
  return sha256_hex(std::string(etape) + "|" + normaliser_signature(message)).substr(0, 16);
}

std::string noter_repetitions(std::string_view message, uint32_t n) {
  std::string t = "Rapport automatique : " + std::string(rogner_unicode(message));
  if (n > 1) t += " (survenu " + std::to_string(n) + " fois depuis le rapport précédent)";
  return t;
}

// --- The lock and the wake-up ---

VerrouRapports::Garde::~Garde() {
  if (v_) {
    v_->proprietaire_ = std::thread::id{};
    v_->m_.unlock();
  }
}

VerrouRapports::Garde VerrouRapports::prendre() {
  m_.lock();
  proprietaire_ = std::this_thread::get_id();
  return Garde(this);
}

std::optional<VerrouRapports::Garde> VerrouRapports::essayer() {
  // try_lock by the thread that already owns a std::mutex is undefined: check the owner first.
  if (proprietaire_.load() == std::this_thread::get_id()) return std::nullopt;
  if (!m_.try_lock()) return std::nullopt;
  proprietaire_ = std::this_thread::get_id();
  return Garde(this);
}

VerrouRapports& verrou_rapports() {
  static VerrouRapports* v = new VerrouRapports();
  return *v;
}

std::optional<VerrouRapports::Garde> essayer_verrou_rapports() { return verrou_rapports().essayer(); }

Signal& reveil_rapports() {
  static Signal* s = new Signal();
  return *s;
}

// --- Recording ---

fs::path dossier_attente(const fs::path& dossier_app) { return dossier_app / "rapports-en-attente"; }

namespace {

// The steps shared by both recordings, under the lock: the throttle, then the pending file. `faire` builds the
// report from the text with the repetition note.
bool enregistrer(const Chemins& c, std::string_view etape, const std::string& message, int64_t maintenant,
                 const std::function<rapport::Rapport(const std::string& texte)>& faire) {
  if (!rapports_auto_actifs(c.qel_home)) return false;
  const std::string signature = signature_rapport(etape, message);
  // Another process on this home (the window and the headless driver) throttles through the same record.
  const auto verrou = verrouiller_etat_rapports(c.dossier_app);
  Etat etat = lire_etat_rapports(c.dossier_app);
  Trace& trace = etat.signatures[signature];
  const uint32_t n = trace.repetitions == UINT32_MAX ? UINT32_MAX : trace.repetitions + 1;
  // Signed: a clock that went back also throttles.
  if (trace.dernier != 0 && maintenant - trace.dernier < DELAI_REPETITION) {
    trace.repetitions = n;
    ecrire_etat_rapports(c.dossier_app, std::move(etat), maintenant);
    return false;
  }
  trace.dernier = maintenant;
  trace.repetitions = 0;
  rapport::Rapport r = faire(noter_repetitions(message, n));
  r.consentement = true;
  r.automatique = true;
  r.occurrences = n;
  bool ecrit = false;
  if (auto json = rapport::ecrire_rapport_json(r)) {
    const auto nom = std::to_string(maintenant) + "-" + signature + ".json";
    ecrit = ecrire_atomique(dossier_attente(c.dossier_app) / nom, *json).ok();
  }
  // Also after a failed write, so that the throttle runs from this moment.
  ecrire_etat_rapports(c.dossier_app, std::move(etat), maintenant);
  return ecrit;
}

}  // namespace

bool enregistrer_rapport_auto(const Chemins& c, EtapeRapport etape, const std::string& passerelle,
                              const std::string& message, int64_t maintenant) {
  return enregistrer(c, en_texte(etape), message, maintenant, [&](const std::string& texte) {
    return rapport::construire_rapport(c, passerelle, etape, texte);
  });
}

bool signaler_auto(const Chemins& c, EtapeRapport etape, const std::string& passerelle, const std::string& message) {
  auto g = verrou_rapports().prendre();
  bool ecrit = enregistrer_rapport_auto(c, etape, passerelle, message, maintenant());
  if (ecrit) reveil_rapports().declencher();
  return ecrit;
}

void enregistrer_rapport_installeur(const Chemins& c, const rapport::Rapport& donne) {
  auto g = verrou_rapports().prendre();
  bool ecrit = enregistrer(c, donne.etape, donne.message, maintenant(), [&](const std::string& texte) {
    rapport::Rapport r = donne;
    r.message = texte;
    return r;
  });
  if (ecrit) reveil_rapports().declencher();
}

std::string texte_erreur_interface(std::string_view message, const std::optional<std::string>& pile) {
  std::string t = "Erreur de l’interface : " + premiers_caracteres(texte_avec_remplacement(message), 300);
  if (pile && !rogner_unicode(*pile).empty()) t += "\n" + premiers_caracteres(texte_avec_remplacement(*pile), 3000);
  return t;
}

// --- The sender ---

std::vector<fs::path> lister_rapports_en_attente(const fs::path& dossier) {
  std::vector<fs::path> chemins;
  std::error_code ec;
  fs::directory_iterator it(dossier, ec);
  if (ec) return chemins;
  for (const auto& entree : it) {
    const fs::path& p = entree.path();
    // ".json" alone is a name with no extension.
    if (p.extension() == ".json" && p.stem() != "") chemins.push_back(p);
  }
  return chemins;
}

namespace {

// A pending report this process holds: the lock on its open file is the claim, given back when the descriptor
// closes (also when the process dies, so that nothing stays claimed for ever).
struct Reclame {
  Descripteur fd;
  std::optional<std::string> contenu;
};

// Nothing when another process holds it, or when it is already gone (sent and removed by one that held it).
std::optional<Reclame> reclamer_rapport(const fs::path& chemin) {
  Reclame r;
  r.fd = Descripteur(::open(chemin.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW));
  if (!r.fd) {
    // Anything but a file that vanished is unusable: read as such, and removed.
    if (errno == ENOENT) return std::nullopt;
    return r;
  }
  if (::flock(r.fd.get(), LOCK_EX | LOCK_NB) != 0) return std::nullopt;
  struct stat ouvert {
  }, nomme{};
  if (::fstat(r.fd.get(), &ouvert) != 0) return std::nullopt;
  // Removed (or replaced) between the listing and the lock: its sender is done with it.
  if (::lstat(chemin.c_str(), &nomme) != 0 || nomme.st_ino != ouvert.st_ino || nomme.st_dev != ouvert.st_dev)
    return std::nullopt;
  if (!S_ISREG(ouvert.st_mode) || static_cast<uint64_t>(ouvert.st_size) > TAILLE_MAX_EN_ATTENTE) return r;
  auto lecture = lire_a(r.fd.get(), 0, TAILLE_MAX_EN_ATTENTE + 1);
  if (lecture.contenu && lecture.contenu->size() <= TAILLE_MAX_EN_ATTENTE) r.contenu = std::move(lecture.contenu);
  return r;
}

}  // namespace

awaitable<void> passe_rapports_auto(const Chemins& c, int64_t maintenant, const Envoyeur& envoyer) {
  const fs::path dossier = dossier_attente(c.dossier_app);
  auto actifs = [&c] { return rapports_auto_actifs(c.qel_home); };
  if (!co_await bloquant(actifs)) {
    auto vider = [&dossier] {
      std::error_code ec;
      fs::remove_all(dossier, ec);
    };
    co_await bloquant(vider);
    co_return;
  }
  auto lister = [&dossier] {
    auto l = lister_rapports_en_attente(dossier);
    std::sort(l.begin(), l.end());
    return l;
  };
  const std::vector<fs::path> chemins = co_await bloquant(lister);

  for (const fs::path& chemin : chemins) {
    auto envois_recents = [&c, maintenant] {
      auto g = verrou_rapports().prendre();
      const auto verrou = verrouiller_etat_rapports(c.dossier_app);
      Etat e = lire_etat_rapports(c.dossier_app);
      return static_cast<size_t>(
          std::count_if(e.envois.begin(), e.envois.end(), [&](int64_t t) { return maintenant - t < FENETRE_ENVOIS; }));
    };
    if (co_await bloquant(envois_recents) >= ENVOIS_PAR_FENETRE) co_return;
    if (!co_await bloquant(actifs)) co_return;

    // Claimed first: another process's sender on the same home skips it until it is sent or given back.
    auto reclamer = [&chemin] { return reclamer_rapport(chemin); };
    std::optional<Reclame> reclame = co_await bloquant(reclamer);
    if (!reclame) continue;
    auto lire = [&c, &reclame]() -> std::optional<rapport::Rapport> {
      if (!reclame->contenu || !utf8_valide(*reclame->contenu)) return std::nullopt;
      auto r = rapport::lire_rapport_json(*reclame->contenu);
      if (!r) return std::nullopt;
      // Written by any version, or by hand: cleaned and cut again with what is known now.
      rapport::nettoyer_rapport(*r, c);
      return std::move(*r);
    };
    // Removed while still claimed, so that no other sender can take it in between.
    auto supprimer = [&chemin] {
      std::error_code ec;
      fs::remove(chemin, ec);
    };
    std::optional<rapport::Rapport> r = co_await bloquant(lire);
    if (!r) {
      co_await bloquant(supprimer);
      continue;
    }
    rapport::IssueEnvoi issue = co_await envoyer(std::move(*r));
    if (std::holds_alternative<rapport::Reessayer>(issue)) co_return;
    co_await bloquant(supprimer);
    if (std::holds_alternative<rapport::Envoye>(issue)) {
      auto noter = [&c, maintenant] {
        auto g = verrou_rapports().prendre();
        const auto verrou = verrouiller_etat_rapports(c.dossier_app);
        Etat e = lire_etat_rapports(c.dossier_app);
        e.envois.push_back(maintenant);
        ecrire_etat_rapports(c.dossier_app, std::move(e), maintenant);
      };
      co_await bloquant(noter);
    }
  }
}

awaitable<void> boucle_rapports_auto(Chemins c) {
  // A wake during the first wait does not shorten it: the window comes up first.
  co_await dormir(delais_envoi().premiere);
  const Envoyeur envoyer = [](rapport::Rapport r) { return rapport::envoyer_au_site(std::move(r)); };
  while (true) {
    co_await passe_rapports_auto(c, maintenant(), envoyer);
    co_await reveil_rapports().attendre_pendant(delais_envoi().periode);
  }
}

// --- The crash hook ---

void crochet_plantage(const Chemins& chemins, const CrochetPanique& precedent, const InfoPanique& info) {
  if (auto garde = essayer_verrou_rapports()) {
    if (enregistrer_rapport_auto(chemins, EtapeRapport::plantage, "inconnu", texte_plantage(info), maintenant())) {
      reveil_rapports().declencher();
    }
  }
  if (precedent) precedent(info);
}

void installer_crochet_plantage(const Chemins& chemins) {
  CrochetPanique precedent = crochet_actuel();
  installer_crochet([chemins, precedent](const InfoPanique& info) { crochet_plantage(chemins, precedent, info); });
}

}  // namespace qel::rapport_auto
