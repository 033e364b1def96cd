#include "rapport/rapport.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <vector>

#include "lib/fichier.h"
#include "lib/json.h"
#include "lib/texte.h"
#include "outil/localisation.h"
#include "rapport/nettoyage.h"

namespace qel::rapport {

namespace {

using json = nlohmann::json;

// Lines as reports count them: split at line feeds, a carriage return ending a line dropped, no empty line
// after a final line feed.
std::vector<std::string_view> lignes(std::string_view t) {
  std::vector<std::string_view> l;
  size_t debut = 0;
  while (debut < t.size()) {
    size_t fin = t.find('\n', debut);
    size_t suivant = fin == std::string_view::npos ? t.size() : fin + 1;
    if (fin == std::string_view::npos) fin = t.size();
    std::string_view ligne = t.substr(debut, fin - debut);
    if (!ligne.empty() && ligne.back() == '\r') ligne.remove_suffix(1);
    l.push_back(ligne);
    debut = suivant;
  }
  return l;
}

// The last lines joined, leading empty lines removed.
std::string joindre_fin(const std::vector<std::string_view>& l) {
  std::string j;
  for (size_t i = l.size() > LIGNES_JOURNAL ? l.size() - LIGNES_JOURNAL : 0; i < l.size(); ++i) {
    j.append(l[i]);
    if (i + 1 < l.size()) j += '\n';
  }
  size_t debut = j.find_first_not_of("\r\n");
  j.erase(0, debut == std::string::npos ? j.size() : debut);
  return j;
}

// The end of the text, at most OCTETS_JOURNAL bytes, never a split character.
std::string couper_fin(std::string t) {
  if (t.size() <= OCTETS_JOURNAL) return t;
  size_t pos = t.size() - OCTETS_JOURNAL;
  while (pos < t.size() && (static_cast<unsigned char>(t[pos]) & 0xC0) == 0x80) ++pos;
  return t.substr(pos);
}

std::string sans_guillemets_aux_bords(std::string_view v) {
  while (!v.empty() && v.front() == '"') v.remove_prefix(1);
  while (!v.empty() && v.back() == '"') v.remove_suffix(1);
  return std::string(v);
}

}  // namespace

std::string fin_journal(const std::filesystem::path& log, const std::filesystem::path& home,
                        const SecretsConnus& secrets) {
  Descripteur fd(::open(log.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW));
  struct stat st {};
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return "";
  const uint64_t taille = static_cast<uint64_t>(st.st_size);
  // Logs only grow: read a window from the end, wide enough for the bounds above, and widen it in the rare
  // case (300 short lines behind a run of carriage returns) where it does not settle the journal.
  for (uint64_t fenetre = 256 * 1024;; fenetre *= 4) {
    const uint64_t debut = taille > fenetre ? taille - fenetre : 0;
    auto lecture = lire_a(fd.get(), debut, taille - debut);
    if (!lecture.contenu) return "";
    const std::string texte = texte_avec_remplacement(*lecture.contenu);
    auto l = lignes(texte);
    // A window that starts inside the file starts inside a line: that first line is only part of one.
    const bool partiel = debut > 0;
    const bool lignes_entieres = !partiel || l.size() > LIGNES_JOURNAL;
    if (partiel && l.size() > LIGNES_JOURNAL) l.erase(l.begin());
    std::string j = joindre_fin(l);
    // Otherwise the part of a line (and of a character) where the window starts must lie before the cut.
    if (lignes_entieres || j.size() > OCTETS_JOURNAL + 4) return nettoyer(couper_fin(j), home, secrets);
  }
}

std::string borner_journal(std::string_view journal) {
  const std::string texte = texte_avec_remplacement(journal);
  return couper_fin(joindre_fin(lignes(texte)));
}

void nettoyer_rapport(Rapport& r, const Chemins& c) {
  const SecretsConnus secrets = secrets_connus(c.qel_home);
  // Cut before cleaning, so that a huge journal costs no more than a built one; again after, since a
  // replacement may be longer than what it replaced.
  r.journal = borner_journal(nettoyer(borner_journal(r.journal), c.home, secrets));
  r.message = premiers_caracteres(nettoyer(r.message, c.home, secrets), CARACTERES_MESSAGE);
  r.etape = premiers_caracteres(nettoyer(r.etape, c.home, secrets), 200);
  r.systeme.os = premiers_caracteres(nettoyer(r.systeme.os, c.home, secrets), 80);
  r.systeme.version = premiers_caracteres(nettoyer(r.systeme.version, c.home, secrets), 80);
  r.systeme.arch = premiers_caracteres(nettoyer(r.systeme.arch, c.home, secrets), 80);
  r.systeme.detail = premiers_caracteres(nettoyer(r.systeme.detail, c.home, secrets), 80);
  r.version = premiers_caracteres(nettoyer(r.version, c.home, secrets), 80);
  r.source = premiers_caracteres(nettoyer(r.source, c.home, secrets), 80);
  if (r.contact) r.contact = premiers_caracteres(nettoyer_contact(*r.contact, secrets), 200);
}

std::string nom_systeme(std::string_view os_release) {
  if (!utf8_valide(os_release)) return "Linux";
  for (std::string_view ligne : lignes(os_release))
    if (ligne.starts_with("PRETTY_NAME=")) return sans_guillemets_aux_bords(ligne.substr(12));
  return "Linux";
}

Rapport construire_rapport(const Chemins& c, std::string_view libelle, EtapeRapport etape, std::string_view message,
                           const std::filesystem::path& os_release) {
  const bool installeur =
      etape == EtapeRapport::installation || etape == EtapeRapport::espace_disque || etape == EtapeRapport::mise_a_jour;
  const auto log = c.dossier_app / (installeur ? "installation.log" : "passerelle.log");
  const std::string version_qel = outil::lire_version_installee(c.prefixe).value_or("non installé");
  const std::string detail =
      std::string("Qel Doveroz ") + VERSION_APP + " · Qel " + version_qel + " · passerelle " + std::string(libelle);

  auto release = lire_fichier(os_release, 64 * 1024);
  const std::string nom = release ? nom_systeme(*release) : "Linux";

  const SecretsConnus secrets = secrets_connus(c.qel_home);
  Rapport r;
  r.source = en_texte(SourceRapport::qel_desktop);
  r.consentement = false;
  r.version = VERSION_APP;
  r.systeme = {"linux", premiers_caracteres(nettoyer(nom, c.home, secrets), 80), "x86_64",
               premiers_caracteres(detail, 80)};
  r.etape = en_texte(etape);
  r.message = premiers_caracteres(nettoyer(message, c.home, secrets), CARACTERES_MESSAGE);
  r.journal = fin_journal(log, c.home, secrets);
  return r;
}

Resultat<std::string> ecrire_rapport_json(const Rapport& r) {
  try {
    return en_json(r).dump();
  } catch (const nlohmann::json::exception& e) {
    return Erreur(std::string("rapport impossible à écrire : ") + e.what());
  }
}

Resultat<Rapport> lire_rapport_json(std::string_view octets) {
  QEL_ESSAYER(v, lire_json_strict(octets));
  return depuis_json<Rapport>(v);
}

}  // namespace qel::rapport
