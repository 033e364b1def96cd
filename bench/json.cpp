// The reader of outside JSON against nlohmann's plain parse of the same text (figures, not a test): arrays of
// 10,000 and 100,000 objects shaped like a conversation's messages, then 100,000 levels of nesting (refused past
// 512). Each reading is done three times and the median kept, processor time beside wall time: on a shared
// machine the wall time also counts the waits for a processor.
//
//     bench-json [objets, 100000 par défaut]
// Goal: at most 1.5× the plain parse, and linear in the size (time ratio ÷ size ratio close to 1).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "lib/json.h"

namespace {

struct Temps {
  double mur;
  double processeur;
};

template <class F>
Temps mediane(F&& f) {
  std::vector<double> murs, processeurs;
  for (int i = 0; i < 3; ++i) {
    auto debut = std::chrono::steady_clock::now();
    std::clock_t p = std::clock();
    f();
    processeurs.push_back(double(std::clock() - p) / CLOCKS_PER_SEC);
    murs.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - debut).count());
  }
  std::sort(murs.begin(), murs.end());
  std::sort(processeurs.begin(), processeurs.end());
  return {murs[1], processeurs[1]};
}

std::string messages(size_t n) {
  std::string t = "[";
  for (size_t i = 0; i < n; ++i) {
    t += i ? "," : "";
    t += R"({"role":")" + std::string(i % 2 ? "assistant" : "user") + R"(","content":"Message )" + std::to_string(i) +
         R"( : une ligne de texte ordinaire, avec des accents — é, à, ç — et une \"citation\".","timestamp":)" +
         std::to_string(1765700000 + i) + R"(.5,"tool_name":null,"tokens":)" + std::to_string(i % 997) + "}";
  }
  return t + "]";
}

struct Mesure {
  size_t n;
  size_t octets;
  Temps simple;
  Temps lecteur;
};

Mesure mesurer(size_t n) {
  const std::string texte = messages(n);
  Mesure m{n, texte.size(), {}, {}};
  m.simple = mediane([&] {
    auto v = nlohmann::json::parse(texte);
    if (!v.is_array()) std::abort();
  });
  m.lecteur = mediane([&] {
    auto l = qel::lire_json(texte);
    if (l.erreur || !l.valeur.is_array()) std::abort();
  });
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  const size_t grand = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100'000;
  const size_t petit = std::max<size_t>(1, grand / 10);
  std::vector<Mesure> mesures{mesurer(petit), mesurer(grand)};
  for (const Mesure& m : mesures)
    std::printf(
        "JSON, %zu objets (%.1f Mo) : lire_json %.3f s (processeur %.3f s), parse simple %.3f s (processeur %.3f s) : "
        "%.2f× le parse simple (processeur %.2f×) ; objectif : au plus 1,5×\n",
        m.n, m.octets / 1e6, m.lecteur.mur, m.lecteur.processeur, m.simple.mur, m.simple.processeur,
        m.lecteur.mur / m.simple.mur, m.lecteur.processeur / m.simple.processeur);
  const Mesure &a = mesures[0], &b = mesures[1];
  std::printf("JSON, passage de %zu à %zu objets : temps ×%.1f pour une taille ×%.1f, soit %.2f (1 = linéaire)\n", a.n,
              b.n, b.lecteur.processeur / a.lecteur.processeur, double(b.octets) / a.octets,
              (b.lecteur.processeur / a.lecteur.processeur) / (double(b.octets) / a.octets));

  // Deep nesting is read through without building anything past 512 levels.
  const std::string profond = std::string(100'000, '[') + std::string(100'000, ']');
  Temps t = mediane([&] {
    if (!qel::lire_json(profond).erreur) std::abort();
  });
  std::printf("JSON, 100 000 niveaux d’imbrication : refusés en %.3f s (processeur %.3f s)\n", t.mur, t.processeur);
  return 0;
}
