#include "coquille/recherche.h"

#include "lib/plantage.h"

namespace qel::coquille {

namespace {

constexpr guint32 OPTIONS = WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;
// Requests waiting at most: a page that sends faster than the engine answers gets its oldest refused.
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
  for (auto& a : attentes_)
    if (a.repondeur) a.repondeur->repondre(reponse(false, std::nullopt));
  g_object_unref(controleur_);
}

void RecherchePage::chercher(const DemandeRecherche& demande, std::shared_ptr<appel::Repondeur> repondeur) {
  if (attentes_.size() >= ATTENTES_MAX) {
    if (attentes_.front().repondeur) attentes_.front().repondeur->repondre(Erreur("Recherche abandonnée."));
    attentes_.pop_front();
  }
  attentes_.push_back({demande.sens, demande.texte, std::move(repondeur)});
  switch (demande.sens) {
    case SensRecherche::nouvelle:
      webkit_find_controller_search(controleur_, demande.texte.c_str(), OPTIONS, RESULTATS_MAX);
      break;
    case SensRecherche::suivante: webkit_find_controller_search_next(controleur_); break;
    case SensRecherche::precedente: webkit_find_controller_search_previous(controleur_); break;
  }
}

void RecherchePage::finir() {
  webkit_find_controller_search_finish(controleur_);
  while (!attentes_.empty()) {
    if (attentes_.front().repondeur) attentes_.front().repondeur->repondre(reponse(false, std::nullopt));
    attentes_.pop_front();
  }
}

void RecherchePage::trouve() {
  if (attentes_.empty()) return;
  auto& a = attentes_.front();
  if (a.sens == SensRecherche::nouvelle && !a.compte) {
    // The find itself says only that the text is there: the matches are counted apart.
    a.compte = true;
    webkit_find_controller_count_matches(controleur_, a.texte.c_str(), OPTIONS, RESULTATS_MAX);
    return;
  }
  if (a.repondeur) a.repondeur->repondre(reponse(true, std::nullopt));
  attentes_.pop_front();
}

void RecherchePage::introuvable() {
  if (attentes_.empty()) return;
  auto& a = attentes_.front();
  const bool nouvelle = a.sens == SensRecherche::nouvelle;
  if (a.repondeur) a.repondeur->repondre(reponse(false, nouvelle ? std::optional<unsigned>(0) : std::nullopt));
  attentes_.pop_front();
}

void RecherchePage::compte(unsigned nombre) {
  if (attentes_.empty() || !attentes_.front().compte) return;
  auto& a = attentes_.front();
  // More matches than counted come as G_MAXUINT.
  const unsigned n = nombre > RESULTATS_MAX ? RESULTATS_MAX + 1 : nombre;
  if (a.repondeur) a.repondeur->repondre(reponse(n > 0, n));
  attentes_.pop_front();
}

}  // namespace qel::coquille
