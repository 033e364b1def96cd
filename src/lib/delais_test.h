#pragma once
#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

namespace qel {

// Tests shorten the waits of several modules through one variable, QEL_DESKTOP_TEST_DELAIS ("nom=ms,nom=ms");
// a normal session never sets it, and each module keeps its real constants. Each module keeps its waits in a
// record whose member initialisers are the production values, and declares one table naming them: the loader
// below reads the variable through it, and the README's list of names is written from the same tables.

// The variable's value, or empty.
std::string_view reglage_delais_test();

// Calls `appliquer` for each entry of `reglage` whose value is 1 to 9 digits; other entries are skipped.
void lire_delais_test(std::string_view reglage,
                      const std::function<void(std::string_view nom, std::chrono::milliseconds duree)>& appliquer);

// One wait of a module's record T: the name that sets it, the member, and what it bounds (in English, for the
// README).
template <class T>
struct DelaiTest {
  std::string_view nom;
  std::chrono::milliseconds T::*membre;
  std::string_view role;
};

template <class T, size_t N>
struct TableDelais {
  std::string_view module;  // the README's heading for these names
  std::array<DelaiTest<T>, N> delais;
};

// The record with the production values, overridden by the entries of `reglage` the table names (unknown names
// and malformed entries are ignored).
template <class T, size_t N>
T delais_depuis(const TableDelais<T, N>& table, std::string_view reglage) {
  T d{};
  lire_delais_test(reglage, [&](std::string_view nom, std::chrono::milliseconds duree) {
    for (const auto& delai : table.delais)
      if (delai.nom == nom) d.*delai.membre = duree;
  });
  return d;
}

// The same from the process's variable, read once.
template <class T, size_t N>
const T& delais_du_processus(const TableDelais<T, N>& table) {
  static const T d = delais_depuis(table, reglage_delais_test());
  return d;
}

// A table as the README lists it: each name with its production value.
struct DelaiDecrit {
  std::string_view nom;
  std::chrono::milliseconds valeur;
  std::string_view role;
};
struct DelaisDecrits {
  std::string_view module;
  std::vector<DelaiDecrit> delais;
};
template <class T, size_t N>
DelaisDecrits decrire(const TableDelais<T, N>& table) {
  const T production{};
  DelaisDecrits d{table.module, {}};
  for (const auto& delai : table.delais) d.delais.push_back({delai.nom, production.*delai.membre, delai.role});
  return d;
}

}  // namespace qel
