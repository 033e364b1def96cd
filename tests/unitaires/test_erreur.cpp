#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "lib/erreur.h"
#include "lib/runtime.h"

namespace {

using namespace qel;

Resultat<std::unique_ptr<int>> lire_entier(bool ok, int valeur) {
  if (ok) return std::make_unique<int>(valeur);
  Erreur e(Erreur::Genre::refus, "refusé");
  e.cause = std::make_shared<const Erreur>("la cause");
  return e;
}

Vide verifier(bool ok) { return ok ? Vide{} : Vide(Erreur("invalide")); }

// `suite` counts what ran past the macros: a failure must stop the function where it happened.
Resultat<int> somme(bool premier, bool second, bool valide, int& suite) {
  QEL_ESSAYER(a, lire_entier(premier, 1));
  QEL_ESSAYER(b, lire_entier(second, 2));
  QEL_ESSAYER_VIDE(verifier(valide));
  ++suite;
  return *a + *b;
}

awaitable<Resultat<std::unique_ptr<int>>> lire_plus_tard(bool ok, int valeur) { co_return lire_entier(ok, valeur); }

awaitable<Resultat<int>> somme_plus_tard(bool premier, bool second, bool valide, int& suite) {
  QEL_CO_ESSAYER(a, co_await lire_plus_tard(premier, 1));
  QEL_CO_ESSAYER(b, co_await lire_plus_tard(second, 2));
  QEL_CO_ESSAYER_VIDE(verifier(valide));
  ++suite;
  co_return *a + *b;
}

Resultat<int> executer_tache(awaitable<Resultat<int>> tache) {
  asio::io_context io;
  std::optional<Resultat<int>> fin;
  asio::co_spawn(
      io, [&]() -> awaitable<void> { fin.emplace(co_await std::move(tache)); }, asio::detached);
  io.run();
  return std::move(*fin);
}

struct CasEtapes {
  bool premier, second, valide;
  const char* texte;  // nullptr: success, 3
};

}  // namespace

TEST(Essayer, rend_la_premiere_erreur_telle_quelle_et_arrete_la_fonction) {
  for (const CasEtapes& c : {CasEtapes{true, true, true, nullptr}, CasEtapes{false, true, true, "refusé"},
                             CasEtapes{true, false, true, "refusé"}, CasEtapes{true, true, false, "invalide"}}) {
    for (bool coroutine : {false, true}) {
      SCOPED_TRACE(std::string(c.texte ? c.texte : "succès") + (coroutine ? ", coroutine" : ""));
      int suite = 0;
      auto r = coroutine ? executer_tache(somme_plus_tard(c.premier, c.second, c.valide, suite))
                         : somme(c.premier, c.second, c.valide, suite);
      if (!c.texte) {
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(*r, 3);
        EXPECT_EQ(suite, 1);
        continue;
      }
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(suite, 0);
      EXPECT_EQ(r.erreur().texte, c.texte);
      // Kind and cause travel with the error.
      const bool refus = std::string_view(c.texte) == "refusé";
      EXPECT_EQ(r.erreur().genre, refus ? Erreur::Genre::refus : Erreur::Genre::generale);
      EXPECT_EQ(r.erreur().texte_complet(), refus ? "refusé: la cause" : "invalide");
    }
  }
}
