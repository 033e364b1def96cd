#include "conversations/export.h"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <asio/experimental/awaitable_operators.hpp>
#include <simdjson.h>

#include <cmath>
#include <functional>
#include <unordered_set>
#include <utility>

#include "conversations/conversation.h"
#include "conversations/json_direct.h"
#include "lib/chemins.h"
#include "lib/fichier.h"
#include "lib/temps.h"
#include "lib/texte.h"

namespace qel::conversations {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

const char* const PAR = "Qel Doveroz " QEL_VERSION;
constexpr size_t PAGE = 500;
constexpr size_t DERNIER_DECALAGE = 500'000;

const json* membre(const json& objet, const char* cle) {
  if (!objet.is_object()) return nullptr;
  auto it = objet.find(cle);
  return it == objet.end() ? nullptr : &*it;
}

std::optional<std::string> texte_membre(const json& objet, const char* cle) {
  const json* v = membre(objet, cle);
  return v ? texte_json(*v) : std::nullopt;
}

// What the Markdown document shows of a message, read from the exact reader's value or from the page's text.
struct MessageMarkdown {
  std::optional<std::string_view> role, outil;
  std::optional<double> horodatage;
  std::string contenu;
  // The tool calls of an assistant message: each one's name, and the text of its arguments.
  std::vector<std::pair<std::optional<std::string_view>, std::string>> appels;
};

void ecrire_markdown(std::string& s, const MessageMarkdown& m) {
  // The gateway's own roles take the reader's words; another one is shown under its name.
  const auto role = m.role ? mot_depuis<RoleMessage>(*m.role) : std::nullopt;
  if (role == RoleMessage::system) return;
  const std::string suffixe = m.horodatage ? " · " + date_lisible(*m.horodatage) : "";
  if (role == RoleMessage::user) {
    s += "\n**Vous**" + suffixe + "\n\n";
    s += rogner_unicode(m.contenu);
    s += "\n";
  } else if (role == RoleMessage::assistant) {
    s += "\n**Qel**" + suffixe + "\n\n";
    if (auto rogne = rogner_unicode(m.contenu); !rogne.empty()) {
      s += rogne;
      s += "\n";
    }
    for (const auto& [nom, arguments] : m.appels) {
      s += "\n→ Outil `";
      s += nom.value_or("outil");
      s += "`\n\n";
      s += bloc_code(premiers_caracteres(arguments, 600));
      s += "\n";
    }
  } else if (role == RoleMessage::tool) {
    s += "\nRésultat de `";
    s += m.outil.value_or("outil");
    s += "`" + suffixe + "\n\n";
    s += bloc_code(m.contenu);
    s += "\n";
  } else {
    s += "\n**";
    s += m.role.value_or("");
    s += "**" + suffixe + "\n\n";
    s += rogner_unicode(m.contenu);
    s += "\n";
  }
}

std::optional<std::string_view> vue_texte(const json* v) {
  if (!v || !v->is_string()) return std::nullopt;
  return v->get_ref<const std::string&>();
}

void ajouter_markdown(std::string& s, const json& message) {
  MessageMarkdown m;
  m.role = vue_texte(membre(message, "role"));
  m.outil = vue_texte(membre(message, "tool_name"));
  if (const json* t = membre(message, "timestamp"); t && t->is_number()) m.horodatage = t->get<double>();
  if (const json* c = membre(message, "content")) m.contenu = texte_contenu(*c);
  if (const json* appels = membre(message, "tool_calls"); appels && appels->is_array()) {
    for (const json& appel : *appels) {
      const json* fonction = membre(appel, "function");
      const json* arguments = fonction ? membre(*fonction, "arguments") : nullptr;
      m.appels.emplace_back(fonction ? vue_texte(membre(*fonction, "name")) : std::nullopt,
                            arguments ? texte_contenu(*arguments) : "");
    }
  }
  ecrire_markdown(s, m);
}

std::string entete_markdown(const json& session, size_t nombre, int64_t instant) {
  auto titre = texte_membre(session, "title");
  std::string s = "# " + (titre && !rogner_unicode(*titre).empty() ? *titre : std::string("Conversation")) + "\n\n";
  if (auto id = texte_membre(session, "id")) s += "- Conversation de Qel : `" + *id + "`\n";
  if (const json* debut = membre(session, "started_at"); debut && debut->is_number())
    s += "- Commencée le " + date_lisible(debut->get<double>()) + "\n";
  s += "- Exportée le " + date_lisible(double(instant)) + " par " + PAR + "\n";
  s += "- Messages : " + std::to_string(nombre) + "\n\n---\n";
  return s;
}

// A value pretty-printed as it stands `niveau` levels deep in the document (its first line not indented).
std::string imbrique(const json& v, size_t niveau) {
  std::string brut = v.dump(2, ' ', false, json::error_handler_t::replace);
  // Line breaks inside strings are escaped: each one here is the printer's.
  std::string marge = "\n" + std::string(2 * niveau, ' ');
  std::string s;
  s.reserve(brut.size());
  for (char c : brut) {
    if (c == '\n')
      s += marge;
    else
      s += c;
  }
  return s;
}

bool caractere_garde(char32_t c) {
  switch (g_unichar_type(gunichar(c))) {
    case G_UNICODE_UPPERCASE_LETTER:
    case G_UNICODE_LOWERCASE_LETTER:
    case G_UNICODE_TITLECASE_LETTER:
    case G_UNICODE_MODIFIER_LETTER:
    case G_UNICODE_OTHER_LETTER:
    case G_UNICODE_DECIMAL_NUMBER:
    case G_UNICODE_LETTER_NUMBER:
    case G_UNICODE_OTHER_NUMBER: return true;
    default: break;
  }
  return c == ' ' || c == '-' || c == '_' || c == '.' || c == ',' || c == '\'' || c == U'’' || c == '(' || c == ')';
}

std::string_view rogner_de(std::string_view s, std::string_view signes) {
  auto debut = s.find_first_not_of(signes);
  if (debut == std::string_view::npos) return {};
  return s.substr(debut, s.find_last_not_of(signes) - debut + 1);
}

// Far below the 255 bytes of a file name, whatever the script: "Qel - ", the date and " (n).json" fit beside it.
constexpr size_t OCTETS_MAX_TITRE = 200;

}  // namespace

std::string_view extension(FormatExport f) { return f == FormatExport::json ? "json" : "md"; }

std::string date_lisible(double secondes) {
  int64_t s = 0;
  if (std::isnan(secondes))
    s = 0;
  else if (secondes >= 9.2233720368547758e18)
    s = INT64_MAX;
  else if (secondes <= -9.2233720368547758e18)
    s = INT64_MIN;
  else
    s = int64_t(secondes);  // toward zero
  std::string iso = date_iso(s);
  auto t = iso.find('T');
  if (t == std::string::npos || t < 6) return iso;
  return iso.substr(t - 2, 2) + "/" + iso.substr(t - 5, 2) + "/" + iso.substr(0, t - 6) + " " + iso.substr(t + 1, 5) +
         " (UTC)";
}

std::optional<std::string> texte_partie(const json& partie) { return texte_membre(partie, "text"); }

std::string texte_contenu(const json& contenu) {
  if (contenu.is_null()) return "";
  if (contenu.is_string()) return contenu.get<std::string>();
  if (contenu.is_array()) {
    std::string s;
    bool premier = true;
    for (const json& partie : contenu) {
      auto t = texte_partie(partie);
      if (!t) continue;
      if (!premier) s += "\n";
      s += *t;
      premier = false;
    }
    return s;
  }
  return contenu.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string bloc_code(std::string_view texte) {
  std::string cloture = "```";
  while (texte.find(cloture) != std::string_view::npos) cloture += '`';
  auto fin = texte.find_last_not_of(" \t\r\n");
  std::string_view garde = fin == std::string_view::npos ? std::string_view() : texte.substr(0, fin + 1);
  std::string s = cloture + "\n";
  s += garde;
  s += "\n" + cloture;
  return s;
}

std::string& DocumentExport::morceau_courant() {
  if (corps_.empty() || corps_.back().size() >= (1u << 20)) corps_.emplace_back();
  return corps_.back();
}

void DocumentExport::ajouter(const json& message) {
  std::string& s = morceau_courant();
  if (format_ == FormatExport::markdown) {
    ajouter_markdown(s, message);
  } else {
    s += nombre_ ? ",\n    " : "    ";
    s += imbrique(message, 2);
  }
  ++nombre_;
}

namespace {

// --- A page read in one pass, straight into the document ---
//
// Whatever is not the plain case (anything unreadable, a key given twice, a number the exact reader might hold
// otherwise, a message that is not an object) is left to the exact reader: the two give the same text for a page
// the fast one takes. Depths count the containers around a value: the page, "data", the message…

namespace od = simdjson::ondemand;
using json_direct::valeur_verifiee;

bool cles_lues(od::object o, const std::function<bool(std::string_view, od::value&)>& lire) {
  for (auto resultat : o) {
    od::field champ;
    std::string_view cle;
    if (std::move(resultat).get(champ) || !json_direct::cle_lue(champ, cle) || !lire(cle, champ.value())) return false;
  }
  return true;
}

bool texte_direct(od::value& v, std::optional<std::string_view>& t, int ouverts) {
  od::json_type type;
  if (v.type().get(type)) return false;
  if (type != od::json_type::string) return valeur_verifiee(v, ouverts, true);
  json_direct::Texte lu;
  if (!json_direct::texte_lu(v, lu)) return false;
  t = lu.texte;
  return true;
}

// As `texte_contenu`.
bool contenu_direct(od::value& v, int ouverts, std::string& texte) {
  od::json_type type;
  if (v.type().get(type)) return false;
  if (type == od::json_type::null) return v.is_null().value_unsafe();
  if (type == od::json_type::string) {
    json_direct::Texte lu;
    if (!json_direct::texte_lu(v, lu)) return false;
    texte.assign(lu.texte);
    return true;
  }
  if (type != od::json_type::array) return json_direct::valeur_imprimee(texte, v, ouverts, -1);
  od::array parties;
  if (v.get_array().get(parties)) return false;
  bool premier = true;
  for (auto element : parties) {
    od::value partie;
    if (std::move(element).get(partie) || partie.type().get(type)) return false;
    od::object o;
    if (type != od::json_type::object) {
      if (!valeur_verifiee(partie, ouverts + 1, true)) return false;
      continue;
    }
    if (partie.get_object().get(o)) return false;
    std::optional<std::string_view> t;
    bool vu = false;
    if (!cles_lues(o, [&](std::string_view cle, od::value& x) {
          if (cle != "text") return valeur_verifiee(x, ouverts + 2, true);
          return !std::exchange(vu, true) && texte_direct(x, t, ouverts + 2);
        }))
      return false;
    if (!t) continue;
    if (!premier) texte += '\n';
    texte += *t;
    premier = false;
  }
  return true;
}

bool horodatage_direct(od::value& v, std::optional<double>& h) {
  od::json_type type;
  if (v.type().get(type)) return false;
  if (type != od::json_type::number) return valeur_verifiee(v, 3, true);
  od::number n;
  if (v.get_number().get(n)) return false;
  h = n.as_double();
  return true;
}

bool appels_directs(od::value& v, std::vector<std::pair<std::optional<std::string_view>, std::string>>& appels) {
  od::json_type type;
  if (v.type().get(type)) return false;
  od::array liste;
  if (type != od::json_type::array) return valeur_verifiee(v, 3, true);
  if (v.get_array().get(liste)) return false;
  for (auto element : liste) {
    od::value appel;
    if (std::move(element).get(appel) || appel.type().get(type)) return false;
    auto& lu = appels.emplace_back();
    od::object o;
    if (type != od::json_type::object) {
      if (!valeur_verifiee(appel, 4, true)) return false;
      continue;
    }
    if (appel.get_object().get(o)) return false;
    bool vue = false;
    bool ok = cles_lues(o, [&](std::string_view cle, od::value& fonction) {
      if (cle != "function") return valeur_verifiee(fonction, 5, true);
      if (std::exchange(vue, true) || fonction.type().get(type)) return false;
      od::object f;
      if (type != od::json_type::object) return valeur_verifiee(fonction, 5, true);
      if (fonction.get_object().get(f)) return false;
      unsigned vues = 0;
      return cles_lues(f, [&](std::string_view c, od::value& x) {
        const unsigned bit = c == "name" ? 1 : c == "arguments" ? 2 : 0;
        if (vues & bit) return false;
        vues |= bit;
        if (bit == 1) return texte_direct(x, lu.first, 6);
        if (bit == 2) return contenu_direct(x, 6, lu.second);
        return valeur_verifiee(x, 6, true);
      });
    });
    if (!ok) return false;
  }
  return true;
}

bool message_markdown(od::value& v, MessageMarkdown& m) {
  od::object o;
  if (v.get_object().get(o)) return false;
  unsigned vues = 0;
  return cles_lues(o, [&](std::string_view cle, od::value& x) {
    const unsigned bit = cle == "role"         ? 1
                         : cle == "content"    ? 2
                         : cle == "timestamp"  ? 4
                         : cle == "tool_calls" ? 8
                         : cle == "tool_name"  ? 16
                                               : 0;
    if (vues & bit) return false;
    vues |= bit;
    switch (bit) {
      case 1: return texte_direct(x, m.role, 3);
      case 2: return contenu_direct(x, 3, m.contenu);
      case 4: return horodatage_direct(x, m.horodatage);
      case 8: return appels_directs(x, m.appels);
      case 16: return texte_direct(x, m.outil, 3);
      default: return valeur_verifiee(x, 3, true);
    }
  });
}

}  // namespace

std::optional<PageExport> DocumentExport::ajouter_page_directe(const std::string& texte) {
  od::parser parseur;
  od::document doc;
  if (!json_direct::commencer(parseur, texte, doc)) return std::nullopt;
  od::object racine;
  if (doc.get_object().get(racine)) return std::nullopt;
  PageExport page;
  bool vue = false;
  bool ok = cles_lues(racine, [&](std::string_view cle, od::value& valeur) {
    od::json_type type;
    if (cle != "data") return valeur_verifiee(valeur, 1, false);
    // The exact reader keeps the last "data": which one that is, is its to say.
    if (std::exchange(vue, true) || valeur.type().get(type)) return false;
    if (type != od::json_type::array) return false;
    od::array messages;
    const char* debut = valeur.raw_json_token().data();
    if (valeur.get_array().get(messages)) return false;
    MessageMarkdown m;
    for (auto element : messages) {
      od::value message;
      if (std::move(element).get(message)) return false;
      std::string& s = morceau_courant();
      if (format_ == FormatExport::markdown) {
        m = MessageMarkdown();
        if (message.type().get(type) || type != od::json_type::object || !message_markdown(message, m)) return false;
        ecrire_markdown(s, m);
      } else {
        s += nombre_ ? ",\n    " : "    ";
        if (!json_direct::valeur_imprimee(s, message, 2, 2)) return false;
      }
      ++nombre_;
      ++page.messages;
    }
    const char* fin = nullptr;
    if (doc.current_location().get(fin)) return false;
    page.empreinte = std::hash<std::string_view>{}(std::string_view(debut, size_t(fin - debut)));
    page.donnees = true;
    return true;
  });
  if (!ok || !json_direct::tout_lu(doc) || !page.donnees) return std::nullopt;
  return page;
}

Resultat<PageExport> DocumentExport::ajouter_page(std::string texte) {
  const size_t morceaux = corps_.size(), taille = corps_.empty() ? 0 : corps_.back().size(), nombre = nombre_;
  texte.reserve(texte.size() + simdjson::SIMDJSON_PADDING);
  if (auto page = ajouter_page_directe(texte)) return *page;
  // What the fast reader added goes: the exact one reads the page again.
  corps_.resize(morceaux);
  if (morceaux) corps_.back().resize(taille);
  nombre_ = nombre;
  QEL_ESSAYER(lu, api::corps_json(texte));
  texte = std::string();
  PageExport page;
  json* data = lu.is_object() && lu.contains("data") ? &lu["data"] : nullptr;
  if (!data || !data->is_array()) return page;
  page.donnees = true;
  page.messages = data->size();
  page.empreinte = std::hash<std::string>{}(data->dump(-1, ' ', false, json::error_handler_t::replace));
  for (const json& m : *data) ajouter(m);
  return page;
}

std::vector<std::string> DocumentExport::prendre_corps() { return std::exchange(corps_, {}); }

std::vector<std::string_view> DocumentExport::terminer(const json& session) {
  if (format_ == FormatExport::markdown) {
    entete_ = entete_markdown(session, nombre_, instant_);
  } else {
    // The keys in sorted order, as for every document built as a generic value.
    entete_ = "{\n  \"exporte_le\": " + json(date_iso(instant_)).dump() + ",\n  \"exporte_par\": " + json(PAR).dump() +
              ",\n  \"format\": \"qel-desktop.export.v1\",\n  \"messages\": " + (nombre_ ? "[\n" : "[]");
    fin_ = std::string(nombre_ ? "\n  ]" : "") + ",\n  \"session\": " + imbrique(session, 1) + "\n}";
  }
  std::vector<std::string_view> morceaux{entete_};
  morceaux.insert(morceaux.end(), corps_.begin(), corps_.end());
  if (!fin_.empty()) morceaux.push_back(fin_);
  return morceaux;
}

namespace {
std::string document_entier(FormatExport format, const json& session, const std::vector<json>& messages,
                            int64_t instant) {
  DocumentExport d(format, instant);
  for (const json& m : messages) d.ajouter(m);
  std::string s;
  for (auto morceau : d.terminer(session)) s += morceau;
  return s;
}
}  // namespace

std::string export_markdown(const json& session, const std::vector<json>& messages, int64_t instant) {
  return document_entier(FormatExport::markdown, session, messages, instant);
}

std::string export_json(const json& session, const std::vector<json>& messages, int64_t instant) {
  return document_entier(FormatExport::json, session, messages, instant);
}

std::string titre_de_fichier(std::string_view titre) {
  std::string nettoye;
  for (size_t i = 0; i < titre.size();) {
    PointCode p = point_code(titre, i);
    if (p.longueur == 0) {  // not UTF-8: never part of a name
      nettoye += '-';
      ++i;
      continue;
    }
    if (caractere_garde(p.valeur))
      nettoye.append(titre.substr(i, p.longueur));
    else
      nettoye += '-';
    i += p.longueur;
  }
  std::string court = premiers_caracteres(rogner_de(nettoye, " -."), 60);
  if (court.size() > OCTETS_MAX_TITRE) {
    size_t fin = 0;
    for (size_t i = 0; i < court.size();) {
      size_t n = point_code(court, i).longueur;
      if (i + n > OCTETS_MAX_TITRE) break;
      i += n;
      fin = i;
    }
    court.resize(fin);
  }
  std::string fini(rogner_de(court, " "));
  return fini.empty() ? "Conversation" : fini;
}

namespace {

// Writes the document into `fd` through `contenu` (0, or the errno of its failure).
using Contenu = std::function<int(int fd)>;

// The most an export writes: no one reads a longer document, and a gateway that serves pages for ever would
// otherwise fill the disk.
constexpr uint64_t OCTETS_MAX_EXPORT = uint64_t{1} << 30;
// What an export leaves free on the disk it writes to, so that the rest of the desktop goes on working.
constexpr uint64_t MARGE_DISQUE = 100'000'000;

Erreur erreur_trop_long() {
  return Erreur("Cette conversation dépasse 1 Go une fois exportée : elle est trop longue pour être exportée.");
}

Erreur erreur_place(const fs::path& dossier) {
  return Erreur("Il n’y a pas assez de place sur le disque pour exporter cette conversation dans " +
                abreger(texte_chemin(dossier)) + ". Libérez de la place, puis réessayez.");
}

bool disque_plein(int numero) { return numero == ENOSPC || numero == EDQUOT; }

// Whether `taille` more bytes fit on the file system of `fd` with the margin left; a file system that cannot say
// is taken at its word (its writes will say).
bool place_pour(int fd, uint64_t taille) {
  struct statvfs sv {};
  if (::fstatvfs(fd, &sv) != 0) return true;
  const uint64_t libre = uint64_t(sv.f_bavail) * uint64_t(sv.f_frsize);
  return libre >= taille && libre - taille >= MARGE_DISQUE;
}

// The names tried in turn: "Qel - <title> - <date>.<ext>", then " (2)", " (3)"…
fs::path nom_numero(const fs::path& dossier, const std::string& base, const std::string& ext, int n) {
  return dossier / (n == 1 ? base + "." + ext : base + " (" + std::to_string(n) + ")." + ext);
}

// The document is written whole into a file without a name in `dossier`, then given the first free name: a
// failure or a kill at any point leaves nothing, and no name ever shows a half-written document.
std::optional<Resultat<fs::path>> ecrire_sans_nom(const fs::path& dossier, const std::string& base,
                                                  const std::string& ext, uint64_t taille, const Contenu& contenu) {
  Descripteur fd(::open(dossier.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
  // A file system without unnamed files: the caller writes under the final name.
  if (!fd && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) return std::nullopt;
  if (!fd) return Resultat<fs::path>(erreur_systeme(errno));
  if (!place_pour(fd.get(), taille)) return Resultat<fs::path>(erreur_place(dossier));
  if (int echec = contenu(fd.get()))
    return Resultat<fs::path>(disque_plein(echec) ? erreur_place(dossier) : erreur_systeme(echec));
  const std::string anonyme = "/proc/self/fd/" + std::to_string(fd.get());
  for (int n = 1; n < 100'000; ++n) {
    fs::path chemin = nom_numero(dossier, base, ext, n);
    // Never over an existing file or link: linkat refuses a name that is taken.
    if (::linkat(AT_FDCWD, anonyme.c_str(), AT_FDCWD, chemin.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      if (::close(fd.release()) != 0) {
        const int echec = errno;
        ::unlink(chemin.c_str());
        return Resultat<fs::path>(erreur_systeme(echec));
      }
      return Resultat<fs::path>(chemin);
    }
    if (errno == EEXIST) continue;
    // /proc unavailable: the caller writes under the final name.
    if (errno == ENOENT && n == 1 && !fs::exists("/proc/self/fd")) return std::nullopt;
    return Resultat<fs::path>(erreur_systeme(errno));
  }
  return Resultat<fs::path>(erreur_systeme(EEXIST));
}

// `taille`: what `contenu` writes, checked against the room on the disk before anything is written.
Resultat<fs::path> ecrire_export(const fs::path& dossier, std::string_view titre, FormatExport format, uint64_t taille,
                                 const Contenu& contenu, int64_t instant) {
  QEL_ESSAYER_VIDE(creer_dossiers(dossier));
  std::string iso = date_iso(instant);
  // The title as the list shows it, then as a name.
  const std::string base =
      "Qel - " + titre_de_fichier(ligne_affichable(titre, CARACTERES_MAX_TITRE)) + " - " + iso.substr(0, iso.find('T'));
  const std::string ext(extension(format));
  if (auto ecrit = ecrire_sans_nom(dossier, base, ext, taille, contenu)) return std::move(*ecrit);
  for (int n = 1; n < 100'000; ++n) {
    fs::path chemin = nom_numero(dossier, base, ext, n);
    // Created here or not at all: a file or link that appears under this name is never written over or through.
    Descripteur fd(::open(chemin.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd) {
      if (errno == EEXIST) continue;
      return erreur_systeme(errno);
    }
    int echec = place_pour(fd.get(), taille) ? contenu(fd.get()) : ENOSPC;
    if (!echec && ::close(fd.release()) != 0) echec = errno;
    if (echec) {
      fd.reset();
      ::unlink(chemin.c_str());
      return disque_plein(echec) ? erreur_place(dossier) : erreur_systeme(echec);
    }
    return chemin;
  }
  return erreur_systeme(EEXIST);
}

int ecrire_morceaux(int fd, std::span<const std::string_view> morceaux) {
  for (auto m : morceaux)
    if (!ecrire_tout(fd, m)) return errno ? errno : EIO;
  return 0;
}

// The whole of `source` appended to `cible`, in the kernel when it can.
int copier_fichier(int source, int cible) {
  if (::lseek(source, 0, SEEK_SET) != 0) return errno;
  for (;;) {
    ssize_t n = ::copy_file_range(source, nullptr, cible, nullptr, size_t{1} << 30, 0);
    if (n == 0) return 0;
    if (n > 0) continue;
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return errno;
    break;
  }
  std::string tampon(1u << 20, '\0');
  for (;;) {
    ssize_t n = ::read(source, tampon.data(), tampon.size());
    if (n == 0) return 0;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (!ecrire_tout(cible, std::string_view(tampon.data(), static_cast<size_t>(n)))) return errno ? errno : EIO;
  }
}

// The body of a document as it is built, page after page, in a file without a name beside the export (on its
// disk, never in memory): it disappears with its descriptor, whatever ends the export.
class CorpsEnAttente {
 public:
  static Resultat<CorpsEnAttente> ouvrir(const fs::path& dossier) {
    QEL_ESSAYER_VIDE(creer_dossiers(dossier));
    Descripteur fd(::open(dossier.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (!fd) {
      // A file system without unnamed files: a named one, unlinked at once.
      std::string modele = (dossier / ".Qel - export.tmp-XXXXXX").string();
      fd = Descripteur(::mkostemp(modele.data(), O_CLOEXEC));
      if (!fd) return erreur_systeme(errno);
      ::unlink(modele.c_str());
    }
    return CorpsEnAttente(dossier, std::move(fd));
  }
  // Bounded as it grows: past the cap, or when the disk could not take this page and then the document's copy
  // under its name (the body written twice) with the margin left, the export stops, and its file goes with it.
  Vide ajouter(const std::vector<std::string>& morceaux) {
    uint64_t taille = 0;
    for (const auto& m : morceaux) taille += m.size();
    if (ecrit_ + taille > OCTETS_MAX_EXPORT) return erreur_trop_long();
    if (!place_pour(fd_.get(), taille + ecrit_ + taille)) return erreur_place(dossier_);
    for (const auto& m : morceaux) {
      if (!ecrire_tout(fd_.get(), m)) {
        const int numero = errno ? errno : EIO;
        return disque_plein(numero) ? erreur_place(dossier_) : erreur_systeme(numero);
      }
    }
    ecrit_ += taille;
    return {};
  }
  int fd() const { return fd_.get(); }
  uint64_t taille() const { return ecrit_; }

 private:
  CorpsEnAttente(fs::path dossier, Descripteur fd) : dossier_(std::move(dossier)), fd_(std::move(fd)) {}
  fs::path dossier_;
  Descripteur fd_;
  uint64_t ecrit_ = 0;
};

}  // namespace

Resultat<fs::path> nom_fichier_export(const fs::path& dossier, std::string_view titre, FormatExport format,
                                      std::span<const std::string_view> morceaux, int64_t instant) {
  uint64_t taille = 0;
  for (auto m : morceaux) taille += m.size();
  return ecrire_export(
      dossier, titre, format, taille, [&](int fd) { return ecrire_morceaux(fd, morceaux); }, instant);
}

namespace {

awaitable<Resultat<fs::path>> ecrire(const fs::path& dossier, std::string titre, FormatExport format,
                                     std::vector<std::string_view> morceaux, int64_t instant) {
  auto ecrire_fichier = [&] { return nom_fichier_export(dossier, titre, format, morceaux, instant); };
  co_return co_await bloquant(ecrire_fichier);
}

// The gateway's own export, written as it came.
awaitable<Resultat<fs::path>> export_de_la_passerelle(const api::CibleApi& cible, const std::string& id,
                                                      const fs::path& dossier, int64_t instant) {
  QEL_CO_ESSAYER(session, co_await lire_session(cible, id));
  std::string titre = session.titre.value_or("Conversation");
  QEL_CO_ESSAYER(reponse, co_await api::envoyer_requete(api::requete_point(cible, api::point::export_session, id)));
  QEL_CO_ESSAYER(verifiee, api::verifier_reponse(std::move(reponse), cible));
  if (!utf8_valide(verifiee.corps)) co_return Erreur("L’export de Qel n’est pas du texte UTF-8.");
  std::vector<std::string_view> morceaux{verifiee.corps};
  auto ecrit = co_await ecrire(dossier, std::move(titre), FormatExport::json, std::move(morceaux), instant);
  co_return ecrit;
}

}  // namespace

awaitable<Resultat<fs::path>> exporter_conversation(const api::CibleApi& cible, const std::string& id,
                                                    FormatExport format, const fs::path& dossier) {
  const int64_t instant = maintenant();
  if (format == FormatExport::json && (co_await lire_capacites_sessions(cible)).export_) {
    auto ecrit = co_await export_de_la_passerelle(cible, id, dossier, instant);
    co_return ecrit;
  }

  QEL_CO_ESSAYER(reponse, co_await api::appeler_json(api::requete_point(cible, api::point::session, id), cible));
  const json* trouvee = membre(reponse, "session");
  const json session = trouvee ? *trouvee : json();

  auto ouvrir = [&] { return CorpsEnAttente::ouvrir(dossier); };
  QEL_CO_ESSAYER(corps, co_await bloquant(ouvrir));
  DocumentExport document(format, instant);
  // A page read before, sent again: a gateway that ignores the offset, or goes round in circles. The export it
  // would give is not the conversation, so it is refused rather than cut short or repeated.
  std::unordered_set<size_t> pages_lues;
  std::string texte;
  std::vector<std::string> morceaux_page;
  // Read on the blocking pool (a page is a few megabytes of work), then written there while the next one comes.
  auto lire_page = [&]() -> Resultat<PageExport> {
    QEL_ESSAYER(page, document.ajouter_page(std::exchange(texte, {})));
    if (page.donnees && !pages_lues.insert(page.empreinte).second)
      return Erreur("Qel a renvoyé des messages déjà lus : l’export est abandonné. Mettez Qel à jour, puis réessayez.");
    morceaux_page = document.prendre_corps();
    return page;
  };
  auto ecrire_page = [&] { return corps.ajouter(std::exchange(morceaux_page, {})); };
  auto demander_page = [&](size_t decalage) {
    return api::appeler_brut(
        api::requete_point(cible, api::point::pages_messages, id,
                           "order=oldest&limit=500&include_compacted=true&offset=" + std::to_string(decalage)),
        cible);
  };
  QEL_CO_ESSAYER(premiere, co_await demander_page(0));
  texte = std::move(premiere.corps);
  for (size_t decalage = 0;; decalage += PAGE) {
    QEL_CO_ESSAYER(page, co_await bloquant(lire_page));
    if (!page.donnees || page.messages < PAGE || decalage > DERNIER_DECALAGE) {
      QEL_CO_ESSAYER_VIDE(co_await bloquant(ecrire_page));
      break;
    }
    using namespace asio::experimental::awaitable_operators;
    auto [ecrite, suivante] = co_await (bloquant(ecrire_page) && demander_page(decalage + PAGE));
    if (!ecrite) co_return std::move(ecrite).erreur();
    if (!suivante) co_return std::move(suivante).erreur();
    texte = std::move(suivante->corps);
  }
  std::string titre = texte_membre(session, "title").value_or("Conversation");
  // The head names the number of messages: it is written last, before the body gathered on the side.
  std::vector<std::string_view> morceaux = document.terminer(session);
  uint64_t taille = corps.taille();
  for (auto m : morceaux) taille += m.size();
  auto ecrire_fichier = [&] {
    return ecrire_export(
        dossier, titre, format, taille,
        [&](int fd) {
          if (int e = ecrire_morceaux(fd, std::span(morceaux).first(1))) return e;
          if (int e = copier_fichier(corps.fd(), fd)) return e;
          return ecrire_morceaux(fd, std::span(morceaux).subspan(1));
        },
        instant);
  };
  co_return co_await bloquant(ecrire_fichier);
}

}  // namespace qel::conversations
