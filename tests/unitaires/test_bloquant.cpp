#include <gtest/gtest.h>

#include <string>

#include "lib/erreur.h"
#include "lib/runtime.h"

using namespace qel;

namespace {
// A closure written inside the await is refused at compile time: it is the form g++ 12 frees twice.
template <class F>
constexpr bool accepte_un_temporaire = requires(F f) {
  bloquant(std::move(f));
};
template <class F>
constexpr bool accepte_un_nom = requires(F& f) {
  bloquant(f);
};
auto possede_une_chaine = [s = std::string("x")] { return s; };
static_assert(!accepte_un_temporaire<decltype(possede_une_chaine)>);
static_assert(accepte_un_nom<decltype(possede_une_chaine)>);
}  // namespace

// A blocking job that owns a heap string, as most of them do (a path, a text): it must be destroyed once
// (AddressSanitizer reports the double free of the unnamed form).
TEST(Bloquant, TravailQuiPossedeUneChaine) {
  const std::string long_texte(200, 'x');
  for (int i = 0; i < 20; ++i) {
    auto r = attendre_sur([long_texte]() -> awaitable<size_t> {
      auto erreur = [long_texte]() -> Vide { return Erreur("e" + long_texte); };
      Vide v = co_await bloquant(erreur);
      auto copie = [long_texte] { return long_texte + "!"; };
      std::string t = co_await bloquant(copie);
      size_t vu = 0;
      auto rien = [long_texte, &vu] { vu = long_texte.size(); };
      co_await bloquant(rien);
      co_return v.erreur().texte.size() + t.size() + vu;
    }());
    EXPECT_EQ(r, 201u + 201u + 200u);
  }
}
