#pragma once
#include <stdlib.h>

#include <filesystem>
#include <string>

// A temporary folder removed with its content at the end of the test.
struct DossierTemporaire {
  std::filesystem::path chemin;
  DossierTemporaire() {
    std::string modele = (std::filesystem::temp_directory_path() / "qel-test-XXXXXX").string();
    chemin = ::mkdtemp(modele.data());
  }
  ~DossierTemporaire() {
    std::error_code ec;
    std::filesystem::remove_all(chemin, ec);
  }
};
