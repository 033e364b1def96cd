// Files a user's earlier version stored (tests/figes/), which later versions must read as that user left them.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>

#include "installation/installation.h"
#include "test_commun.h"

namespace fs = std::filesystem;

// Written once: a rename run over the whole tree, or a test that writes its expected files anew, must not make
// them say what today's program writes. Each one's digest is here, and a file added there needs its own.
TEST(Figes, OctetsInchanges) {
  const std::pair<const char*, const char*> figes[] = {
      {"reglages.json", "35bdaa88e332119cf98d6d848210fdb6981c62410416996f6bf604f0489252b5"},
      {"archives.json", "16be78a613e8115c5abbbfe86b086eec600398b3dd8ac444163d594210a9686a"},
  };
  const fs::path dossier = fs::path(QEL_DOSSIER_TESTS) / "figes";
  size_t fichiers = 0;
  for (const auto& e : fs::directory_iterator(dossier)) fichiers += e.path().filename() != "README.md";
  EXPECT_EQ(fichiers, std::size(figes)) << "un fichier figé sans son empreinte ici";
  for (auto [nom, empreinte] : figes)
    EXPECT_EQ(qel::installation::empreinte_sha256(lire(dossier / nom)), empreinte) << nom << " a changé";
}
