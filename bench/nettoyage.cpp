// Throughput of the cleaning of report texts (figures, not a test): realistic log text with keys, addresses and
// paths sprinkled in, at three sizes to show that the cost is linear, then tokens built to make a backtracking
// engine work hard. Each size is cleaned three times and the median shown, with the processor time next to
// the wall time: on a shared machine the wall time also counts the waits for a processor.
//
//     bench-nettoyage [taille en Mo, 100 par défaut]
// Goal: at least 100 MB/s, and linear in the input size.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>

#include "rapport/nettoyage.h"

namespace {

std::string journal(size_t octets) {
  std::mt19937 alea(42);
  const char* lignes[] = {
      "2026-12-15T00:12:33Z INFO passerelle: requête POST /v1/runs depuis 127.0.0.1 en 12 ms",
      "2026-12-15T00:12:34Z DEBUG outil: lecture de /home/alice/.qel/config.yaml (2 048 octets)",
      "2026-12-15T00:12:35Z WARN fournisseur: nouvelle tentative dans 3 s (statut 429, essai 2/5)",
      "2026-12-15T00:12:36Z INFO session 9f86d081884c7d65b0f00a08d6d5a1c4 ouverte pour run_42",
      "Traceback (most recent call last): File \"/home/bob/projets/app/main.py\", line 12, in <module>",
      "2026-12-15T00:12:37Z ERROR envoi: Authorization: Bearer abcdefghijklmnopqrstuvwxyz012345== refusé",
      "OPENAI_API_KEY=sk-proj-abcdefghijklmnop1234 chargé depuis .env ; contact: jean.dupont+qel@exemple.fr",
      "2026-12-15T00:12:38Z INFO modèle: réponse reçue, 1 532 jetons, coût estimé 0,004 €",
  };
  std::string t;
  t.reserve(octets + 200);
  while (t.size() < octets) {
    // Mostly ordinary lines, now and then one with something to remove.
    unsigned n = alea() % 100;
    t += lignes[n < 60 ? n % 4 == 3 ? 7 : n % 3 : 3 + n % 5];
    t += '\n';
  }
  return t;
}

double processeur() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Mesure {
  double mur, processeur;
};

Mesure mesurer(const std::string& texte) {
  const double p = processeur();
  auto debut = std::chrono::steady_clock::now();
  std::string propre = qel::rapport::nettoyer(texte, "/home/alice");
  std::chrono::duration<double> d = std::chrono::steady_clock::now() - debut;
  if (propre.empty() && !texte.empty()) std::abort();
  return {d.count(), processeur() - p};
}

Mesure mediane(const std::string& texte) {
  std::array<Mesure, 3> m{mesurer(texte), mesurer(texte), mesurer(texte)};
  std::sort(m.begin(), m.end(), [](const Mesure& a, const Mesure& b) { return a.mur < b.mur; });
  return m[1];
}

double charge() {
  double c[1] = {0};
  return getloadavg(c, 1) == 1 ? c[0] : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const size_t mo = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100;
  std::printf("charge moyenne sur une minute : %.1f\n", charge());
  mesurer(journal(1 << 20));  // compiles the table
  {
    // Each rule alone over 10 MB, as the cleaning runs it: where the time goes.
    const size_t mo_regles =
        std::getenv("QEL_BENCH_REGLES_MO") ? std::strtoul(std::getenv("QEL_BENCH_REGLES_MO"), nullptr, 10) : 10;
    std::string t = journal(mo_regles << 20);
    // The output buffer touched once beforehand, as the cleaning's own are after their first pass.
    std::string sortie(t.size() + t.size() / 4, ' ');
    int i = 1;
    for (const auto& r : qel::rapport::motifs_nettoyage()) {
      auto debut = std::chrono::steady_clock::now();
      auto change = r.motif.remplacer_dans(t, r.remplacement, sortie);
      std::chrono::duration<double> d = std::chrono::steady_clock::now() - debut;
      std::printf("  règle %d seule (%.*s) : %.0f Mo/s%s\n", i++, static_cast<int>(r.famille.size()),
                  r.famille.data(), static_cast<double>(mo_regles) / d.count(), change ? "" : " (échec)");
    }
  }
  for (size_t taille : {mo / 10, mo / 2, mo}) {
    std::string t = journal(taille << 20);
    const Mesure m = mediane(t);
    std::printf("nettoyer, journal réaliste de %zu Mo : %.2f s (processeur %.2f s), %.0f Mo/s (médiane de 3)\n", taille,
                m.mur, m.processeur, static_cast<double>(t.size()) / (1 << 20) / m.mur);
  }
  std::string cles, points, tirets;
  for (int i = 0; i < 20000; ++i) cles += "APIKEY";
  for (int i = 0; i < 60000; ++i) points += "a.";
  for (int i = 0; i < 60000; ++i) tirets += "x-";
  const std::pair<const char*, std::string> jetons[] = {
      {"120 ko de « APIKEY » sans séparateur", cles + " "},
      {"120 ko de « a. » puis « @- »", points + "@-"},
      {"120 ko de « x- » puis « =v »", tirets + "=v"},
      {"120 ko de « a. » puis une adresse", points + "@exemple.fr"},
  };
  for (const auto& [nom, jeton] : jetons)
    std::printf("nettoyer, jeton pathologique (%s) : %.3f s\n", nom, mediane(jeton).mur);
  std::printf("charge moyenne sur une minute : %.1f\n", charge());
  return 0;
}
