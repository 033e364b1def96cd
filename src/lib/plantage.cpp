/*
 * Each way into a panic fills an InfoPanique and ends in panique_info, which calls the hook in
 * place and aborts. The hook is one process-wide function, read and replaced under a mutex, while
 * an atomic flag lets a single panic reach it. Uncaught exceptions take this path once
 * installer_terminate has run.
 */
#include "lib/plantage.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace qel {

namespace {

void crochet_par_defaut(const InfoPanique& info) {
  std::string s = "Qel Doveroz : panique : " + info.message.value_or("erreur inconnue");
  if (info.fichier) s += " (" + *info.fichier + ":" + std::to_string(info.ligne.value_or(0)) + ")";
  s += "\n";
  std::fwrite(s.data(), 1, s.size(), stderr);
  std::fflush(stderr);
}

std::mutex& verrou_crochet() {
  static std::mutex m;
  return m;
}
// Built on first use, so a hook can be read or installed even during static initialisation.
CrochetPanique& crochet_global() {
  static CrochetPanique c = crochet_par_defaut;
  return c;
}
std::atomic<bool> en_panique{false};

}  // namespace

CrochetPanique crochet_actuel() {
  std::lock_guard l(verrou_crochet());
  return crochet_global();
}

void installer_crochet(CrochetPanique crochet) {
  std::lock_guard l(verrou_crochet());
  crochet_global() = std::move(crochet);
}

void panique_info(const InfoPanique& info) {
  // A second panic (in the hook itself, or on another thread meanwhile) ends the process at once.
  if (en_panique.exchange(true)) std::abort();
  // The copy is called with the mutex released: a hook may itself call crochet_actuel or
  // installer_crochet without deadlock.
  CrochetPanique c = crochet_actuel();
  try {
    // Whatever the hook throws is dropped, so the abort below is still reached.
    c(info);
  } catch (...) {
  }
  std::abort();
}

void panique(std::string message, std::source_location ou) {
  InfoPanique info;
  info.message = std::move(message);
  info.fichier = std::filesystem::path(ou.file_name()).filename().string();
  info.ligne = ou.line();
  panique_info(info);
}

void panique_exception(std::exception_ptr e) {
  InfoPanique info;
  try {
    // A null pointer throws nothing and leaves the message none, as does an exception of another
    // type.
    if (e) std::rethrow_exception(e);
  } catch (const std::exception& x) {
    info.message = x.what();
  } catch (const std::string& s) {
    info.message = s;
  } catch (const char* s) {
    info.message = s;
  } catch (...) {
  }
  panique_info(info);
}

void installer_terminate() {
  std::set_terminate([] { panique_exception(std::current_exception()); });
}

std::string texte_plantage(const InfoPanique& info) {
  std::string s = "Qel Doveroz a rencontré une erreur interne : " + info.message.value_or("erreur inconnue");
  if (info.fichier) s += " (" + *info.fichier + ":" + std::to_string(info.ligne.value_or(0)) + ")";
  return s;
}

}  // namespace qel
