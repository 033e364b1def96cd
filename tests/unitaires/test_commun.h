#pragma once
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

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

// Writes a file, creating its folders; `executable` makes it a program the tests can run.
inline void ecrire(const std::filesystem::path& p, std::string_view contenu, bool executable = false) {
  namespace fs = std::filesystem;
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << contenu;
  if (executable) fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

// A missing or unreadable file reads as empty: callers poll files that may not exist yet.
inline std::string lire(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Sets an environment variable (or removes it, with nullopt) for the scope of a test.
struct Variable {
  std::string nom;
  std::optional<std::string> avant;
  Variable(std::string n, const std::optional<std::string>& v) : nom(std::move(n)) {
    if (const char* a = std::getenv(nom.c_str())) avant = a;
    v ? ::setenv(nom.c_str(), v->c_str(), 1) : ::unsetenv(nom.c_str());
  }
  ~Variable() { avant ? ::setenv(nom.c_str(), avant->c_str(), 1) : ::unsetenv(nom.c_str()); }
  Variable(const Variable&) = delete;
  Variable& operator=(const Variable&) = delete;
};
