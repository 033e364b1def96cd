#include <gtest/gtest.h>

#include <string>

#include "lib/erreur.h"
#include "lib/runtime.h"

using namespace qel;

// A blocking job that owns a heap string, as most of them do (a path, a text): it must be destroyed once.
TEST(Bloquant, TravailQuiPossedeUneChaine) {
  const std::string long_texte(200, 'x');
  for (int i = 0; i < 20; ++i) {
    auto r = attendre_sur([long_texte]() -> awaitable<size_t> {
      auto erreur = [long_texte]() -> Vide { return Erreur("e" + long_texte); };
      Vide v = co_await bloquant(std::move(erreur));
      auto copie = [long_texte] { return long_texte + "!"; };
      std::string t = co_await bloquant(std::move(copie));
      size_t vu = 0;
      auto rien = [long_texte, &vu] { vu = long_texte.size(); };
      co_await bloquant(std::move(rien));
      co_return v.erreur().texte.size() + t.size() + vu;
    }());
    EXPECT_EQ(r, 201u + 201u + 200u);
  }
}
