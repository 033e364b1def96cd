#include "conversations/archives.h"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <type_traits>

#include "conversations/json_direct.h"
#include "distant/connexion.h"
#include "lib/fichier.h"
#include "lib/json.h"
#include "lib/systeme.h"
#include "lib/temps.h"

namespace qel::conversations {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Every read-change-write cycle of archives.json, whichever command runs it: overlapping cycles would otherwise
// lose one another's change. Held only around file work, never across a gateway request.
std::timed_mutex verrou_archives;

// The exit's: the records under way (`SuiviArchive`), and whether the exit has closed the archive.
std::mutex verrou_suivis;
std::condition_variable suivis_finis;
int suivis_en_cours = 0;
bool archives_fermees = false;

// A hundred thousand conversations with long titles and previews stay well under it; a larger file is not one
// we wrote.
constexpr uint64_t TAILLE_MAX_ARCHIVES = 128u << 20;

fs::path fichier_archives(const fs::path& dossier) { return dossier / "archives.json"; }

// --- Writing: the text nlohmann's dump(2) gives for the archive, written straight from the fields ---

// One conversation as the writer takes it: views of a stored one, or of one the program holds (`vue`). Its
// fields and their keys are the page's contract's (`ConversationVue`, lib/contrat_types.h).
using Fiche = ConversationVue;
using json_direct::ajouter_texte;
using json_direct::ajouter_valeur;

// A stored conversation's text as the file holds it, from its "{" to its "}", copied as it stands.
struct FicheTelleQuelle {
  std::string_view texte;
  std::string_view id;
};

// The archive's text in order, label after label, given in ascending byte order; handed to `vider` by pieces of
// about a mebibyte when there is one, else kept whole.
class Ecrivain {
 public:
  explicit Ecrivain(std::function<bool(std::string_view)> vider = {}) : vider_(std::move(vider)) {}

  void label(std::string_view nom) {
    s_ += labels_++ ? ",\n  " : "{\n  ";
    ajouter_texte(s_, nom);
    s_ += ": [";
    fiches_ = 0;
  }
  bool fiche(const Fiche& f) {
    s_ += fiches_++ ? ",\n    {" : "\n    {";
    bool premier = true;
    pour_chaque_champ(f, [&](std::string_view cle, const auto& valeur, bool) {
      s_ += premier ? "\n      \"" : ",\n      \"";
      premier = false;
      s_ += cle;
      s_ += "\": ";
      ajouter_valeur(s_, valeur);
    });
    s_ += "\n    }";
    return s_.size() < (1u << 20) || vider();
  }
  bool fiche(const FicheTelleQuelle& f) {
    s_ += fiches_++ ? ",\n    " : "\n    ";
    s_ += f.texte;
    return s_.size() < (1u << 20) || vider();
  }
  void fin_label() { s_ += fiches_ ? "\n  ]" : "]"; }
  bool fin() {
    s_ += labels_ ? "\n}" : "{}";
    return vider();
  }
  std::string& texte() { return s_; }

 private:
  bool vider() {
    if (!vider_) return true;
    bool ok = vider_(s_);
    s_.clear();
    return ok;
  }
  std::function<bool(std::string_view)> vider_;
  std::string s_;
  size_t labels_ = 0;
  size_t fiches_ = 0;
};

// --- Reading, exact: the whole value, then each conversation ---

// --- Reading, fast: the archive as it is written, taken in one pass without building it ---
//
// Whatever is not the plain case (anything unreadable, a number too large for 64 bits, labels out of order) is
// left to the exact reader, which decides: the two never disagree on a file the fast one accepts.

namespace od = simdjson::ondemand;

// A value nobody reads (a key of another version): still checked for keys given twice and for depth, as the
// exact reader does. `ouverts`: the containers around it.
bool valeur_verifiee(od::value v, int ouverts) { return json_direct::valeur_verifiee(v, ouverts, true); }

bool texte_lu(od::value v, std::optional<std::string_view>& t) {
  od::json_type type;
  if (v.type().get(type)) return false;
  if (type == od::json_type::null) return v.is_null().value_unsafe();
  std::string_view s;
  if (type != od::json_type::string || v.get_string().get(s)) return false;
  t = s;
  return true;
}

bool nombre_lu(od::value v, std::optional<double>& n) {
  od::json_type type;
  if (v.type().get(type)) return false;
  if (type == od::json_type::null) return v.is_null().value_unsafe();
  od::number nombre;
  if (type != od::json_type::number || v.get_number().get(nombre)) return false;
  n = nombre.as_double();
  return true;
}

bool entier_lu(od::value v, std::optional<int64_t>& n) {
  od::json_type type;
  if (v.type().get(type)) return false;
  if (type == od::json_type::null) return v.is_null().value_unsafe();
  od::number nombre;
  if (type != od::json_type::number || v.get_number().get(nombre) || !nombre.is_int64()) return false;
  n = nombre.get_int64();
  return true;
}

bool drapeau_lu(od::value v, bool& b) { return !v.get_bool().get(b); }

bool champ_lu(od::value v, std::string_view& t) { return !v.get_string().get(t); }
bool champ_lu(od::value v, std::optional<std::string_view>& t) { return texte_lu(v, t); }
bool champ_lu(od::value v, std::optional<double>& n) { return nombre_lu(v, n); }
bool champ_lu(od::value v, std::optional<int64_t>& n) { return entier_lu(v, n); }
bool champ_lu(od::value v, bool& b) { return drapeau_lu(v, b); }

// A conversation's fields, a bit each in the record's order; a key given twice is refused, as the exact reader does.
bool fiche_lue(od::value v, Fiche& f) {
  od::object o;
  if (v.get_object().get(o)) return false;
  f = Fiche{};
  uint32_t vues = 0;
  uint32_t requises = 0;
  std::vector<std::string_view> autres;
  for (auto champ : o) {
    std::string_view cle;
    od::value val;
    if (champ.unescaped_key().get(cle) || champ.value().get(val)) return false;
    bool connue = false;
    bool ok = true;
    uint32_t bit = 1;
    pour_chaque_champ(f, [&](std::string_view nom, auto& valeur, bool requise) {
      if (requise) requises |= bit;
      if (!connue && nom == cle) {
        connue = true;
        ok = !(vues & bit) && champ_lu(val, valeur);
        vues |= bit;
      }
      bit <<= 1;
    });
    if (!connue) {
      if (std::find(autres.begin(), autres.end(), cle) != autres.end()) return false;
      autres.push_back(cle);
      ok = valeur_verifiee(val, 3);  // in the archive, its label's list and the conversation
    }
    if (!ok) return false;
  }
  return (vues & requises) == requises;
}

// Goes through the archive's text, label by label in the file's order (which must be ascending), each
// conversation read as a `Fiche` whose views last until the next one. False when the text is not the plain case.
template <class SurLabel, class SurFiche, class FinLabel>
bool parcourir(const std::string& texte, SurLabel sur_label, SurFiche sur_fiche, FinLabel fin_label) {
  if (texte.capacity() < texte.size() + simdjson::SIMDJSON_PADDING) return false;
  od::parser parseur;
  if (parseur.allocate(texte.size(), json_direct::PROFONDEUR_PARSEUR)) return false;
  od::document doc;
  if (parseur.iterate(simdjson::padded_string_view(texte.data(), texte.size(), texte.capacity())).get(doc))
    return false;
  od::object racine;
  if (doc.get_object().get(racine)) return false;
  std::optional<std::string> precedent;
  Fiche f;
  for (auto champ : racine) {
    std::string_view label;
    if (champ.unescaped_key().get(label)) return false;
    if (precedent && !(*precedent < label)) return false;
    precedent = std::string(label);
    od::array liste;
    if (champ.value().get_array().get(liste)) return false;
    if (!sur_label(*precedent)) return false;
    for (auto element : liste) {
      od::value v;
      if (std::move(element).get(v) || !fiche_lue(v, f) || !sur_fiche(f)) return false;
    }
    if (!fin_label()) return false;
  }
  // Nothing after the object: past its end there is no place left to read.
  return doc.current_location().error() == simdjson::OUT_OF_BOUNDS;
}

std::optional<Archives> lire_rapide(const std::string& texte) {
  Archives a;
  std::vector<Conversation>* liste = nullptr;
  bool ok = parcourir(
      texte,
      [&](const std::string& label) {
        liste = &a[label];
        return true;
      },
      [&](const Fiche& f) {
        liste->push_back(depuis_vue(f));
        return true;
      },
      [] { return true; });
  if (!ok) return std::nullopt;
  return a;
}

// --- Reading, as written: the text the writer gives, recognised without a parser ---
//
// The case of nearly every file: one this program wrote. Every byte between values is the writer's, every string
// is one the writer writes as it stands, and every number either is the writer's own text for its value or names
// exactly one double or integer, so that a conversation recognised here reads back, from the text copied as it
// stands, to the same values the exact reader above finds. Anything else (an escape, a key of another version,
// other spacing, a number the exact reader might take otherwise) is left to the readers above.

// A decimal with at most fifteen significant digits names one double, which every correctly rounding reader gives:
// copied as it stands, it keeps its value even where the writer's digits for that double would be longer.
bool decimal_exact(std::string_view t) {
  size_t i = t.starts_with('-') ? 1 : 0;
  const size_t debut_entier = i;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
  const size_t entiers = i - debut_entier;
  if (entiers == 0 || entiers > 15 || (entiers > 1 && t[debut_entier] == '0')) return false;
  if (i == t.size() || t[i] != '.') return false;
  const size_t debut_fraction = ++i;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
  const size_t fraction = i - debut_fraction;
  if (fraction == 0 || i != t.size()) return false;
  if (t[debut_entier] != '0') return entiers + fraction <= 15 || t.substr(debut_fraction) == "0";
  // 0.000ddd: the zeros ahead are not significant, and a few keep the value well clear of the subnormals.
  size_t zeros = 0;
  while (zeros < fraction && t[debut_fraction + zeros] == '0') ++zeros;
  return zeros <= 15 && fraction - zeros <= 15;
}

// An integer as the writer writes one, well inside 64 bits.
bool entier_ecrit(std::string_view t) {
  const size_t i = t.starts_with('-') ? 1 : 0;
  if (t.size() == i || t.size() - i > 18 || (t[i] == '0' && (t.size() > 1))) return false;
  return std::all_of(t.begin() + ptrdiff_t(i), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

class Balayage {
 public:
  explicit Balayage(std::string_view t) : p_(t.data()), fin_(t.data() + t.size()) {}

  const char* position() const { return p_; }
  // The writer's bytes between values: compared in place, eight at a time, cheaper than a call to memcmp.
  bool attendre(std::string_view s) {
    const size_t n = s.size();
    if (size_t(fin_ - p_) < n) return false;
    if (n >= 8) {
      for (size_t i = 0; i + 8 < n; i += 8)
        if (mot(p_ + i) != mot(s.data() + i)) return false;
      if (mot(p_ + n - 8) != mot(s.data() + n - 8)) return false;
    } else {
      for (size_t i = 0; i < n; ++i)
        if (p_[i] != s[i]) return false;
    }
    p_ += n;
    return true;
  }
  // A string the writer writes as it stands: no escape and no control character in it.
  bool lire(std::string_view& t) {
    if (!attendre("\"")) return false;
    const char* debut = p_;
    // Eight bytes at a time while none is a quote, a backslash or a control character.
    while (fin_ - p_ >= 8 && !json_direct::huit_a_echapper(p_)) p_ += 8;
    while (p_ < fin_ && *p_ != '"') {
      if (static_cast<unsigned char>(*p_) < 0x20 || *p_ == '\\') return false;
      ++p_;
    }
    if (p_ == fin_) return false;
    t = std::string_view(debut, size_t(p_ - debut));
    ++p_;
    return true;
  }
  bool lire(std::optional<std::string_view>& t) {
    if (attendre("null")) return true;
    t.emplace();
    return lire(*t);
  }
  bool lire(bool& b) {
    if (attendre("true")) return b = true;
    b = false;
    return attendre("false");
  }
  // A number is recognised, not kept: nothing of the conversation but its id is used, and its text is copied.
  template <class Nombre>
  bool lire(std::optional<Nombre>&) {
    const char* debut = p_;
    while (p_ < fin_ && *p_ != ',' && *p_ != '\n') ++p_;
    const std::string_view jeton(debut, size_t(p_ - debut));
    if (jeton == "null") return true;
    if constexpr (std::is_integral_v<Nombre>) {
      if (entier_ecrit(jeton)) return true;
    } else {
      if (decimal_exact(jeton)) return true;
    }
    // Any other shape: the writer's own digits, or nothing.
    Nombre valeur{};
    auto [fin, erreur] = std::from_chars(jeton.data(), jeton.data() + jeton.size(), valeur);
    if (erreur != std::errc() || fin != jeton.data() + jeton.size()) return false;
    ecrit_.clear();
    ajouter_valeur(ecrit_, std::optional<Nombre>(valeur));
    return ecrit_ == jeton;
  }

 private:
  static uint64_t mot(const char* p) {
    uint64_t m;
    std::memcpy(&m, p, 8);
    return m;
  }
  const char* p_;
  const char* fin_;
  std::string ecrit_;
};

// What the writer puts before each field's value, its key among it, in the record's order.
const std::vector<std::string>& avant_les_valeurs() {
  static const std::vector<std::string> avant = [] {
    std::vector<std::string> v;
    Fiche f;
    pour_chaque_champ(f, [&](std::string_view cle, auto&, bool) {
      v.push_back((v.empty() ? "\n      \"" : ",\n      \"") + std::string(cle) + "\": ");
    });
    return v;
  }();
  return avant;
}

bool fiche_telle_quelle(Balayage& b, FicheTelleQuelle& lue) {
  const char* debut = b.position();
  if (!b.attendre("{")) return false;
  const auto& avant = avant_les_valeurs();
  Fiche f;
  bool ok = true;
  size_t i = 0;
  pour_chaque_champ(f,
                    [&](std::string_view, auto& valeur, bool) { ok = ok && b.attendre(avant[i++]) && b.lire(valeur); });
  if (!ok || !b.attendre("\n    }")) return false;
  lue = {std::string_view(debut, size_t(b.position() - debut)), f.id};
  return true;
}

// A conversation as the writer writes it is at most this far ahead once the reader holds it: most fit, and the
// others are read up to their end before they are taken.
constexpr size_t FICHE_COURANTE = 64 << 10;

// Goes through the archive on disk as `parcourir` goes through a text, when the file is exactly the writer's: read
// a piece at a time, each conversation handed on as a `FicheTelleQuelle` whose views last until the next one, so
// that neither the file nor the archive is ever held whole. False at the first thing that is not the plain case,
// and when the file cannot be read: the callers then read it whole.
template <class SurLabel, class SurFiche, class FinLabel>
bool parcourir_en_lisant(LectureEnMorceaux& l, SurLabel sur_label, SurFiche sur_fiche, FinLabel fin_label) {
  if (l.erreur() || l.au_bout()) return false;
  // One step of the scan over what is held, then consumed; taken again with more text when it failed for want
  // of it. `fin`: what ends the step, read up to when `avance` was not enough (none when it always is).
  auto etape = [&](size_t avance, std::string_view fin, auto&& lire) {
    l.assurer(avance);
    for (;;) {
      const size_t tenu = l.reste().size();
      Balayage b(l.reste());
      if (lire(b)) {
        l.consommer(size_t(b.position() - l.reste().data()));
        return !l.erreur();
      }
      l.jusqu_a(fin);
      if (l.reste().size() == tenu) return false;
    }
  };
  std::string precedent;
  bool vide = false;
  if (!etape(8, "", [&](Balayage& b) { return b.attendre("{") && (vide = b.attendre("}"), true); })) return false;
  if (!vide) {
    bool label_suivant = true;
    for (bool premier = true; label_suivant; premier = false) {
      std::string_view nom;
      bool liste_vide = false;
      const bool entete = etape(FICHE_COURANTE, "[", [&](Balayage& b) {
        return b.attendre("\n  ") && b.lire(nom) && simdjson::validate_utf8(nom.data(), nom.size()) &&
               (premier || precedent < nom) && b.attendre(": [") && (liste_vide = b.attendre("]"), true);
      });
      if (!entete) return false;
      precedent = nom;
      if (!sur_label(precedent)) return false;
      bool fiche_suivante = !liste_vide;
      while (fiche_suivante) {
        bool refus = false;
        const bool lue = etape(FICHE_COURANTE, "\n    }", [&](Balayage& b) {
          FicheTelleQuelle f;
          if (!b.attendre("\n    ") || !fiche_telle_quelle(b, f) ||
              !simdjson::validate_utf8(f.texte.data(), f.texte.size()))
            return false;
          refus = !sur_fiche(f);
          return true;
        });
        if (!lue || refus) return false;
        if (!etape(8, "", [&](Balayage& b) { return (fiche_suivante = b.attendre(",")) || b.attendre("\n  ]"); }))
          return false;
      }
      if (!fin_label()) return false;
      if (!etape(8, "", [&](Balayage& b) { return (label_suivant = b.attendre(",")) || b.attendre("\n}"); }))
        return false;
    }
  }
  // Nothing after the object.
  l.assurer(1);
  return l.reste().empty() && l.au_bout() && !l.erreur();
}

// --- The archive on disk ---

struct Lecture {
  std::optional<std::string> texte;  // the file's text, with the fast reader's room after it
  bool absent = false;
  bool illisible = false;
};

Lecture lire_texte(const fs::path& dossier) {
  Lecture l;
  auto lu =
      lire_fichier_regulier(fichier_archives(dossier), TAILLE_MAX_ARCHIVES, Liens::refuses, simdjson::SIMDJSON_PADDING);
  if (!lu.contenu)
    (lu.erreur == ENOENT ? l.absent : l.illisible) = true;
  else
    l.texte = std::move(lu.contenu);
  return l;
}

// The archive as read, or none when the file cannot be used.
std::optional<Archives> archives_lues(const std::string& texte) {
  if (auto a = lire_rapide(texte)) return a;
  auto a = lire_archives(texte);
  if (!a) return std::nullopt;
  return std::move(*a);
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

// One change of one label's list: these ids leave it, and `devant` (when given) goes first. `creer`: a label
// without a list gets one.
struct Changement {
  std::string label;
  std::set<std::string, std::less<>> retires;
  std::optional<Conversation> devant;
  bool creer = false;
};

void appliquer(Archives& a, const Changement& ch) {
  auto it = a.find(ch.label);
  if (it == a.end()) {
    if (!ch.creer) return;
    it = a.emplace(ch.label, std::vector<Conversation>()).first;
  }
  std::erase_if(it->second, [&](const Conversation& c) { return ch.retires.contains(c.id); });
  if (ch.devant) it->second.insert(it->second.begin(), *ch.devant);
}

// The change written as the old text is read: the new file is built piece by piece, so that the archive is never
// held twice over. `parcours(sur_label, sur_fiche, fin_label)` goes through the old text; false, with nothing
// replaced, when the text is not the plain case.
template <class Parcours>
Resultat<bool> reecrire_en_passant(const fs::path& dossier, const Changement& ch, Parcours parcours) {
  QEL_ESSAYER(remplacement, RemplacementFichier::commencer(fichier_archives(dossier)));
  int erreur = 0;
  Ecrivain e([&](std::string_view morceau) {
    if (ecrire_tout(remplacement.fd(), morceau)) return true;
    erreur = errno;
    return false;
  });
  bool cible_ecrite = false;
  bool cible = false;
  auto ecrire_cible_seule = [&] {
    e.label(ch.label);
    if (ch.devant) e.fiche(vue(*ch.devant));
    e.fin_label();
    cible_ecrite = true;
  };
  bool ok = parcours(
      [&](const std::string& label) {
        if (!cible_ecrite && ch.creer && ch.label < label) ecrire_cible_seule();
        e.label(label);
        cible = label == ch.label;
        if (cible) {
          cible_ecrite = true;
          if (ch.devant) return e.fiche(vue(*ch.devant));
        }
        return true;
      },
      [&](const auto& f) { return (cible && ch.retires.contains(f.id)) || e.fiche(f); },
      [&] {
        e.fin_label();
        return true;
      });
  if (erreur) return erreur_systeme(erreur);
  if (!ok) return false;  // the replacement, dropped, removes its temporary file
  if (!cible_ecrite && ch.creer) ecrire_cible_seule();
  if (!e.fin()) return erreur_systeme(erreur);
  QEL_ESSAYER_VIDE(remplacement.terminer());
  return true;
}

Vide changer_archives(const fs::path& dossier, const Changement& ch) {
  std::lock_guard garde(verrou_archives);
  if (std::lock_guard l(verrou_suivis); archives_fermees) return Erreur("L’application se ferme.");
  // The window and the headless driver, or two sessions, share one archive.
  QEL_ESSAYER_VIDE(creer_dossiers(dossier));
  QEL_ESSAYER(verrou, VerrouFichier::prendre(fichier_archives(dossier)));
  {
    // The file as the writer wrote it, copied a piece at a time.
    auto morceaux = LectureEnMorceaux::ouvrir(fichier_archives(dossier), TAILLE_MAX_ARCHIVES, Liens::refuses);
    if (!morceaux.au_bout()) {
      QEL_ESSAYER(fait, reecrire_en_passant(dossier, ch, [&](auto sur_label, auto sur_fiche, auto fin_label) {
                    return parcourir_en_lisant(morceaux, sur_label, sur_fiche, fin_label);
                  }));
      if (fait) return {};
    }
  }
  Lecture l = lire_texte(dossier);
  if (l.texte) {
    QEL_ESSAYER(fait, reecrire_en_passant(dossier, ch, [&](auto sur_label, auto sur_fiche, auto fin_label) {
                  return parcourir(*l.texte, sur_label, sur_fiche, fin_label);
                }));
    if (fait) return {};
  }
  Archives a;
  if (l.texte) {
    auto lues = lire_archives(*l.texte);
    l.texte.reset();
    if (lues)
      a = std::move(*lues);
    else
      l.illisible = true;
  }
  if (l.illisible) QEL_ESSAYER_VIDE(mettre_de_cote(dossier));
  appliquer(a, ch);
  return enregistrer_archives(dossier, a);
}

}  // namespace

std::optional<SuiviArchive> SuiviArchive::commencer() {
  std::lock_guard l(verrou_suivis);
  if (archives_fermees) return std::nullopt;
  ++suivis_en_cours;
  return SuiviArchive();
}

SuiviArchive::~SuiviArchive() {
  if (!actif_) return;
  std::lock_guard l(verrou_suivis);
  if (--suivis_en_cours == 0) suivis_finis.notify_all();
}

void fermer_archives(std::chrono::milliseconds delai) {
  const auto limite = std::chrono::steady_clock::now() + delai;
  {
    std::unique_lock l(verrou_suivis);
    suivis_finis.wait_until(l, limite, [] { return suivis_en_cours == 0; });
  }
  // A rewrite of another command (a listing's) ends before the archive closes; one still running past the limit
  // cannot take the lock again once it has let it go.
  const bool pris = verrou_archives.try_lock_until(limite);
  {
    std::lock_guard l(verrou_suivis);
    archives_fermees = true;
  }
  if (pris) verrou_archives.unlock();
}

std::string source_passerelle(const fs::path& dossier_app) {
  auto r = distant::lire_serveur(dossier_app);
  if (!distant::distant(r)) return "local";
  auto libelle = distant::libelle_serveur(r);
  return libelle && !libelle->empty() ? *libelle : "serveur";
}

std::string texte_archives(const Archives& a) {
  Ecrivain e;
  for (const auto& [label, liste] : a) {
    e.label(label);
    for (const Conversation& c : liste) e.fiche(vue(c));
    e.fin_label();
  }
  e.fin();
  return std::move(e.texte());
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
  Lecture l = lire_texte(dossier_app);
  if (!l.texte) return {};
  return archives_lues(*l.texte).value_or(Archives());
}

Vide archiver_localement(const fs::path& dossier_app, const std::string& label, const Conversation& c) {
  Changement ch{label, {c.id}, std::nullopt, true};
  if (c.archivee) ch.devant = c;
  return changer_archives(dossier_app, ch);
}

Vide desarchiver_localement(const fs::path& dossier_app, const std::string& label, const std::string& id) {
  return changer_archives(dossier_app, Changement{label, {id}, std::nullopt, false});
}

ListeSessions::ListeSessions(const std::vector<Conversation>& cherchees) {
  for (const Conversation& c : cherchees) cherchees_.insert(c.id);
}

std::string ListeSessions::requete() const { return "limit=200&offset=" + std::to_string(debut_); }

bool ListeSessions::ajouter(const json& reponse) {
  const json* data = reponse.is_object() && reponse.contains("data") ? &reponse["data"] : nullptr;
  if (!data || !data->is_array()) return false;
  size_t premiere = 0;
  if (derniere_) {
    if (data->empty() || data->front() != *derniere_) return false;
    premiere = 1;
  }
  if (data->size() == premiere) {
    complete_ = true;
    return false;
  }
  for (size_t i = premiere; i < data->size(); ++i) {
    auto c = lire_resume_session((*data)[i]);
    if (!c) continue;
    if (!vues_.insert(c->id).second) return false;
    if (cherchees_.contains(c->id)) trouvees_.emplace(c->id, std::move(*c));
  }
  // The next page starts at this one's last conversation; after a page of one, past it.
  if (data->size() >= 2) {
    debut_ += data->size() - 1;
    derniere_ = data->back();
  } else {
    debut_ += data->size();
    derniere_.reset();
  }
  return true;
}

const Conversation* ListeSessions::trouvee(const std::string& id) const {
  auto it = trouvees_.find(id);
  return it == trouvees_.end() ? nullptr : &it->second;
}

namespace {

// Stored conversations asked for at once: enough to hide the gateway's latency, few enough not to crowd it. An
// archive no longer than that is asked about entry by entry: the gateway's list would cost as much or more.
constexpr size_t DEMANDES_SIMULTANEES = 8;
// The list's pages read at most: as many round trips as the entries asked for DEMANDES_SIMULTANEES at a time would
// take, and never past 400,000 conversations.
constexpr size_t PAGES_LISTE_MAX = 2000;

// What the gateway says of each stored conversation, in the archive's order.
struct Nouvelles {
  enum class Verdict { archivee, desarchivee, disparue, sans_reponse };
  std::vector<size_t> a_demander;
  std::atomic<size_t> suivante{0};
  std::vector<Verdict> verdicts;
  std::vector<std::optional<Conversation>> fraiches;

  void fraiche(size_t i, Conversation c) {
    verdicts[i] = c.archivee ? Verdict::archivee : Verdict::desarchivee;
    fraiches[i] = std::move(c);
  }
};

awaitable<void> demander(const api::CibleApi& cible, const std::vector<Conversation>& stockees, Nouvelles& n) {
  using Verdict = Nouvelles::Verdict;
  for (size_t k; (k = n.suivante++) < n.a_demander.size();) {
    const size_t i = n.a_demander[k];
    auto fraiche = co_await lire_session(cible, stockees[i].id);
    if (fraiche) {
      n.fraiche(i, std::move(*fraiche));
    } else {
      n.verdicts[i] =
          fraiche.erreur().texte.find("n’existe plus") != std::string::npos ? Verdict::disparue : Verdict::sans_reponse;
    }
  }
}

// The stored conversations found in the gateway's list get their verdict from it (a conversation the list does not
// hold is gone when it was read whole); the others are left to be asked for.
awaitable<void> chercher_dans_la_liste(const api::CibleApi& cible, const std::vector<Conversation>& stockees,
                                       Nouvelles& n) {
  ListeSessions liste(stockees);
  const size_t pages_max = std::min(PAGES_LISTE_MAX, stockees.size() / DEMANDES_SIMULTANEES + 1);
  for (size_t pages = 0; pages < pages_max && !liste.toutes_trouvees(); ++pages) {
    auto reponse =
        co_await api::appeler_json(api::requete_point(cible, api::point::sessions, {}, liste.requete()), cible);
    if (!reponse || !liste.ajouter(*reponse)) break;
  }
  for (size_t i = 0; i < stockees.size(); ++i) {
    if (const Conversation* c = liste.trouvee(stockees[i].id))
      n.fraiche(i, *c);
    else if (liste.complete())
      n.verdicts[i] = Nouvelles::Verdict::disparue;
    else
      n.a_demander.push_back(i);
  }
}

}  // namespace

awaitable<std::vector<Conversation>> archivees_locales(const api::CibleApi& cible, const fs::path& dossier_app) {
  std::string label;
  auto lire = [&] {
    label = source_passerelle(dossier_app);
    auto a = charger_archives(dossier_app);
    auto it = a.find(label);
    return it == a.end() ? std::vector<Conversation>() : std::move(it->second);
  };
  std::vector<Conversation> stockees = co_await bloquant(lire);
  Nouvelles n;
  n.verdicts.resize(stockees.size());
  n.fraiches.resize(stockees.size());
  if (stockees.size() > DEMANDES_SIMULTANEES) {
    co_await chercher_dans_la_liste(cible, stockees, n);
  } else {
    for (size_t i = 0; i < stockees.size(); ++i) n.a_demander.push_back(i);
  }
  if (!n.a_demander.empty()) {
    using namespace asio::experimental::awaitable_operators;
    static_assert(DEMANDES_SIMULTANEES == 8);
    co_await (demander(cible, stockees, n) && demander(cible, stockees, n) && demander(cible, stockees, n) &&
              demander(cible, stockees, n) && demander(cible, stockees, n) && demander(cible, stockees, n) &&
              demander(cible, stockees, n) && demander(cible, stockees, n));
  }
  // Those unarchived or gone on the gateway leave the archive together, in one rewrite.
  Changement oublis{label, {}, std::nullopt, false};
  std::vector<Conversation> reponse;
  for (size_t i = 0; i < stockees.size(); ++i) {
    switch (n.verdicts[i]) {
      case Nouvelles::Verdict::archivee: reponse.push_back(std::move(*n.fraiches[i])); break;
      case Nouvelles::Verdict::desarchivee:
        // As when it is unarchived here: its label keeps a list.
        oublis.retires.insert(n.fraiches[i]->id);
        oublis.creer = true;
        break;
      case Nouvelles::Verdict::disparue: oublis.retires.insert(stockees[i].id); break;
      case Nouvelles::Verdict::sans_reponse: reponse.push_back(std::move(stockees[i])); break;
    }
  }
  if (!oublis.retires.empty()) {
    // A failure to write is not the user's concern.
    auto oublier = [&] { (void)changer_archives(dossier_app, oublis); };
    co_await bloquant(oublier);
  }
  co_return reponse;
}

}  // namespace qel::conversations
