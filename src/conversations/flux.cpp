#include "conversations/flux.h"

#include <algorithm>
#include <charconv>

#include "lib/contrat_page.h"
#include "lib/json.h"
#include "lib/texte.h"

namespace qel::conversations {

bool evenement_terminal(std::string_view e) {
  return std::find(TACHE_TERMINAUX.begin(), TACHE_TERMINAUX.end(), e) != TACHE_TERMINAUX.end();
}

bool DejaTransmis::nouveau(nlohmann::json& e, std::optional<uint64_t> id) {
  if (id) {
    if (id_max_ && *id <= *id_max_) return false;
    id_max_ = id;
    return true;
  }
  auto nom = e.find(cle_tache::event);
  auto delta = e.find(cle_tache::delta);
  if (nom != e.end() && nom->is_string() && nom->get_ref<const std::string&>() == TACHE_MESSAGE_DELTA &&
      delta != e.end() && delta->is_string()) {
    const std::string& morceau = delta->get_ref<const std::string&>();
    const size_t debut = std::min(curseur_texte_, texte_.size());
    const size_t commun =
        std::mismatch(morceau.begin(), morceau.end(), texte_.begin() + static_cast<ptrdiff_t>(debut), texte_.end())
            .first -
        morceau.begin();
    curseur_texte_ = debut + commun;
    if (commun == morceau.size()) return false;
    if (curseur_texte_ < texte_.size()) {
      // Another text than before at this place: the whole piece is new, and so is all that follows it.
      texte_.resize(debut);
      texte_ += morceau;
    } else {
      // Ends on the boundary of what was forwarded, which is one of its characters' too.
      texte_.append(morceau, commun);
      if (commun > 0) *delta = morceau.substr(commun);
    }
    curseur_texte_ = texte_.size();
    return true;
  }
  nlohmann::json sans_heure = e;
  if (sans_heure.is_object()) sans_heure.erase(std::string(cle_tache::timestamp));
  const uint64_t empreinte =
      std::hash<std::string>{}(sans_heure.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  if (curseur_autres_ < autres_.size()) {
    if (autres_[curseur_autres_] == empreinte) {
      ++curseur_autres_;
      return false;
    }
    autres_.resize(curseur_autres_);
  }
  autres_.push_back(empreinte);
  curseur_autres_ = autres_.size();
  return true;
}

LecteurFlux::LecteurFlux(std::string run, std::optional<uint64_t> dernier_id, size_t bloc_max, DejaTransmis* deja)
    : run_(std::move(run)), dernier_id_(dernier_id), bloc_max_(bloc_max), deja_(deja) {
  if (deja_) deja_->reprendre();
}

namespace {

// An id field's value: an unsigned decimal that fits in 64 bits, an optional "+" before its digits.
std::optional<uint64_t> lire_id(std::string_view v) {
  if (v.starts_with('+')) v.remove_prefix(1);
  if (v.empty() || v.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  uint64_t n = 0;
  auto [fin, erreur] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (erreur != std::errc() || fin != v.data() + v.size()) return std::nullopt;
  return n;
}

}  // namespace

LecteurFlux::Fin LecteurFlux::ajouter(std::string_view morceau, const Sortie& sortie) {
  if (fin_ != Fin::aucune) return fin_;
  // An event stream is text, and JSON never holds a raw NUL: such bytes are no events, whatever follows them.
  // A chunk without a line feed cannot complete a block: past the bound it is not even kept.
  if (morceau.find('\0') != std::string_view::npos ||
      (tampon_.size() + morceau.size() > bloc_max_ && morceau.find('\n') == std::string_view::npos)) {
    std::string().swap(tampon_);
    return fin_ = Fin::illisible;
  }
  // A long block gets the bound's room at once (pages are only touched as they fill): growing by doubling
  // would copy it again and again and hold two copies at the bound.
  if (const size_t voulu = tampon_.size() + morceau.size(); voulu > tampon_.capacity() && voulu > (1u << 20))
    tampon_.reserve(std::max(voulu, bloc_max_));
  tampon_.append(morceau);
  size_t debut = 0;  // start of the block being looked for
  // Each '\n' is looked at once across chunks; a separator that may still be cut waits for the next chunk.
  size_t i = examine_;
  while (fin_ == Fin::aucune) {
    i = tampon_.find('\n', i);
    if (i == std::string::npos) {
      i = tampon_.size();
      break;
    }
    if (i + 1 >= tampon_.size()) break;
    size_t separateur = std::string::npos, longueur = 0;
    if (tampon_[i + 1] == '\n') {
      separateur = i;
      longueur = 2;
    } else if (i > debut && tampon_[i - 1] == '\r' && tampon_[i + 1] == '\r') {
      if (i + 2 >= tampon_.size()) break;
      if (tampon_[i + 2] == '\n') {
        separateur = i - 1;
        longueur = 4;
      }
    }
    if (separateur == std::string::npos) {
      ++i;
      continue;
    }
    fin_ = bloc(std::string_view(tampon_).substr(debut, separateur - debut), sortie);
    debut = separateur + longueur;
    i = debut;
  }
  if (fin_ != Fin::aucune) {
    std::string().swap(tampon_);
    return fin_;
  }
  // One erase per chunk: the bytes of every complete block leave together.
  tampon_.erase(0, debut);
  examine_ = i - debut;
  if (tampon_.size() > bloc_max_) {
    fin_ = Fin::illisible;
    std::string().swap(tampon_);
  }
  return fin_;
}

LecteurFlux::Fin LecteurFlux::bloc(std::string_view octets, const Sortie& sortie) {
  const std::string texte = texte_avec_remplacement(octets);
  std::string donnees;
  std::optional<std::optional<uint64_t>> id;  // outer: an id line was seen; inner: it was valid
  std::string_view reste = texte;
  while (true) {
    auto nl = reste.find('\n');
    std::string_view ligne = reste.substr(0, nl);
    if (ligne.ends_with('\r')) ligne.remove_suffix(1);
    if (ligne.starts_with(':')) {
      if (rogner_unicode(ligne.substr(1)) == "stream closed") return Fin::fermee;
    } else if (ligne.size() >= 5 && ligne.starts_with("data:")) {
      std::string_view valeur = ligne.substr(5);
      if (valeur.starts_with(' ')) valeur.remove_prefix(1);
      if (!donnees.empty()) donnees += '\n';
      donnees += valeur;
    } else if (ligne.size() >= 3 && ligne.starts_with("id:")) {
      id = lire_id(rogner_unicode(ligne.substr(3)));
    }
    if (nl == std::string_view::npos) break;
    reste.remove_prefix(nl + 1);
  }
  if (id && *id) dernier_id_ = **id;
  if (donnees.empty()) return Fin::aucune;
  // Depth-limited: a gateway's nesting never reaches the stack's end.
  auto lu = lire_json(donnees);
  if (lu.erreur) return Fin::aucune;
  nlohmann::json valeur = std::move(lu.valeur);
  if (valeur.is_null()) valeur = nlohmann::json::object();
  // Neither an array nor a scalar can carry the run's id, and the page reads objects only.
  if (!valeur.is_object()) return Fin::aucune;
  if (!valeur.contains(cle_tache::run_id)) valeur[cle_tache::run_id] = run_;
  // Another run's end, met in this run's stream, is not this run's: taken for it, it would leave this run
  // unfinished on the page for ever.
  const nlohmann::json& id_tache = valeur[cle_tache::run_id];
  const bool autre_tache = (id_tache.is_string() && id_tache.get_ref<const std::string&>() != run_) ||
                           (id_tache.is_number() && id_tache.dump() != run_);
  std::string evenement;
  if (auto e = valeur.find(cle_tache::event); e != valeur.end() && e->is_string()) evenement = e->get<std::string>();
  if (evenement == TACHE_REPLAY_TRUNCATED) return Fin::aucune;
  const bool fin = evenement_terminal(evenement) && !autre_tache;
  // The run's own end is never a replay: it is the last thing a stream gives.
  if (deja_ && !fin && !deja_->nouveau(valeur, id && *id ? *id : std::optional<uint64_t>())) return Fin::aucune;
  ++transmis_;
  sortie(std::move(valeur));
  return fin ? Fin::terminale : Fin::aucune;
}

}  // namespace qel::conversations
