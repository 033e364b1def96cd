#include "coquille/recherche.h"

#include "lib/plantage.h"

namespace qel::coquille {

namespace {

constexpr guint32 OPTIONS = WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;
// Steps waiting at most behind the one with the engine.
constexpr size_t ATTENTES_MAX = 16;

appel::Reponse reponse(bool trouve, std::optional<unsigned> nombre) {
  nlohmann::json j{{"trouve", trouve}};
  if (nombre) j["nombre"] = *nombre;
  return appel::Reponse::json(j);
}

}  // namespace

Resultat<DemandeRecherche> lire_demande_recherche(const nlohmann::json& args) {
  if (!args.is_object()) return Erreur("Recherche invalide : les arguments ne sont pas un objet.");
  auto texte = args.find("texte");
  if (texte == args.end() || !texte->is_string()) return Erreur("Recherche invalide : il manque le texte cherché.");
  DemandeRecherche d;
  d.texte = texte->get<std::string>();
  if (d.texte.empty()) return Erreur("Recherche invalide : le texte cherché est vide.");
  if (d.texte.size() > TEXTE_RECHERCHE_MAX) return Erreur("Recherche invalide : le texte cherché est trop long.");
  auto sens = args.find("sens");
  const std::string s = sens != args.end() && sens->is_string() ? sens->get<std::string>() : "";
  if (s == "nouvelle")
    d.sens = SensRecherche::nouvelle;
  else if (s == "suivante")
    d.sens = SensRecherche::suivante;
  else if (s == "precedente")
    d.sens = SensRecherche::precedente;
  else if (s == "compte")
    d.sens = SensRecherche::compte;
  else
    return Erreur("Recherche invalide : sens inconnu « " + s.substr(0, 40) + " ».");
  return d;
}

struct RappelsRecherche {
  static void trouve(WebKitFindController*, guint, gpointer r) {
    sans_exception([&] { static_cast<RecherchePage*>(r)->trouve(); });
  }
  static void introuvable(WebKitFindController*, gpointer r) {
    sans_exception([&] { static_cast<RecherchePage*>(r)->introuvable(); });
  }
  static void compte(WebKitFindController*, guint nombre, gpointer r) {
    sans_exception([&] { static_cast<RecherchePage*>(r)->compte(nombre); });
  }
};

RecherchePage::RecherchePage(WebKitWebView* vue) : controleur_(webkit_web_view_get_find_controller(vue)) {
  g_object_ref(controleur_);
  g_signal_connect(controleur_, "found-text", G_CALLBACK(RappelsRecherche::trouve), this);
  g_signal_connect(controleur_, "failed-to-find-text", G_CALLBACK(RappelsRecherche::introuvable), this);
  g_signal_connect(controleur_, "counted-matches", G_CALLBACK(RappelsRecherche::compte), this);
}

RecherchePage::~RecherchePage() {
  g_signal_handlers_disconnect_by_data(controleur_, this);
  if (en_cours_ && en_cours_->repondeur) en_cours_->repondeur->repondre(reponse(false, std::nullopt));
  for (auto& a : attentes_)
    if (a.repondeur) a.repondeur->repondre(reponse(false, std::nullopt));
  g_object_unref(controleur_);
}

void RecherchePage::chercher(const DemandeRecherche& demande, std::shared_ptr<appel::Repondeur> repondeur) {
  // A new text makes the steps still waiting pointless: they are answered as not found, and the page, which
  // keeps only its last request's answer, ignores them. A count waits behind the steps: it moves nothing.
  if (demande.sens == SensRecherche::nouvelle || attentes_.size() >= ATTENTES_MAX) {
    for (auto& a : attentes_)
      if (a.repondeur) a.repondeur->repondre(reponse(false, std::nullopt));
    attentes_.clear();
  }
  attentes_.push_back({demande.sens, demande.texte, std::move(repondeur)});
  lancer_suivante();
}

void RecherchePage::lancer_suivante() {
  if (en_cours_ || attentes_.empty()) return;
  en_cours_ = std::move(attentes_.front());
  attentes_.pop_front();
  switch (en_cours_->sens) {
    case SensRecherche::nouvelle:
      webkit_find_controller_search(controleur_, en_cours_->texte.c_str(), OPTIONS, RESULTATS_MAX);
      break;
    case SensRecherche::suivante: webkit_find_controller_search_next(controleur_); break;
    case SensRecherche::precedente: webkit_find_controller_search_previous(controleur_); break;
    case SensRecherche::compte: compter(); break;
  }
}

void RecherchePage::repondre_en_cours(Resultat<appel::Reponse> r) {
  auto fini = std::move(*en_cours_);
  en_cours_.reset();
  if (fini.repondeur) fini.repondeur->repondre(std::move(r));
  lancer_suivante();
}

void RecherchePage::finir() {
  webkit_find_controller_search_finish(controleur_);
  for (auto& a : attentes_)
    if (a.repondeur) a.repondeur->repondre(reponse(false, std::nullopt));
  attentes_.clear();
  if (en_cours_) repondre_en_cours(reponse(false, std::nullopt));
}

// The find itself says only that the text is there: the matches are counted apart, after each step too, as the
// page may have changed since the last count (an answer written, older messages drawn).
void RecherchePage::compter() {
  en_cours_->compte = true;
  webkit_find_controller_count_matches(controleur_, en_cours_->texte.c_str(), OPTIONS, RESULTATS_MAX);
}

void RecherchePage::trouve() {
  if (!en_cours_ || en_cours_->compte) return;
  compter();
}

void RecherchePage::introuvable() {
  if (!en_cours_ || en_cours_->compte) return;
  repondre_en_cours(reponse(false, 0u));
}

void RecherchePage::compte(unsigned nombre) {
  if (!en_cours_ || !en_cours_->compte) return;
  // More matches than counted come as G_MAXUINT.
  const unsigned n = nombre > RESULTATS_MAX ? RESULTATS_MAX + 1 : nombre;
  // A step answered found, its count then nothing (the page changed in between): the page keeps the step's word.
  const bool trouve =
      n > 0 || en_cours_->sens == SensRecherche::suivante || en_cours_->sens == SensRecherche::precedente;
  repondre_en_cours(reponse(trouve, n));
}

}  // namespace qel::coquille
