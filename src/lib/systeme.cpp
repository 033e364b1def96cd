/*
 * Thin helpers over POSIX calls: owning a descriptor, wording an errno value in French, writing a
 * whole buffer, encoding bytes as hexadecimal and testing an environment switch. They share no
 * state; erreur_systeme builds its sentence from the two parts texte_erreur_systeme returns.
 */
#include "lib/systeme.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <mutex>

namespace qel {

void Descripteur::reset(int fd) {
  // A negative number means nothing is held, so reset(-1) just closes.
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

// The reason has no capital or final stop, so it can sit inside a longer sentence; the advice is a
// full sentence, or empty.
TexteErreurSysteme texte_erreur_systeme(int numero) {
  const std::string liberer = "Libérez de la place, puis réessayez.";
  switch (numero) {
    case EACCES:
    case EPERM: return {"accès refusé", "Vérifiez les droits de ce dossier, puis réessayez."};
    case EROFS: return {"le disque est en lecture seule", ""};
    case ENOSPC: return {"le disque est plein", liberer};
    case EDQUOT: return {"votre quota de disque est atteint", liberer};
    case EFBIG: return {"fichier trop gros", ""};
    case ENOENT: return {"fichier ou dossier introuvable", ""};
    case EISDIR: return {"un dossier porte ce nom", "Déplacez-le ou supprimez-le, puis réessayez."};
    case ENOTDIR: return {"un fichier se trouve là où un dossier est attendu", ""};
    case EEXIST: return {"le fichier existe déjà", ""};
    case ENOTEMPTY: return {"le dossier n’est pas vide", ""};
    case ELOOP: return {"un lien symbolique se trouve là, ou trop de liens se suivent", ""};
    case ENAMETOOLONG: return {"nom de fichier trop long", ""};
    case EMFILE:
    case ENFILE: return {"trop de fichiers ouverts", ""};
    case EIO: return {"erreur de lecture ou d’écriture sur le disque", ""};
    case ENOMEM: return {"mémoire insuffisante", ""};
    case ETXTBSY: return {"fichier en cours d’utilisation", ""};
    case EBUSY: return {"ressource occupée", "Réessayez dans un instant."};
    case EAGAIN: return {"ressource momentanément indisponible", "Réessayez dans un instant."};
    case EXDEV: return {"déplacement impossible d’un disque à l’autre", ""};
    case ENOEXEC: return {"ce fichier n’est pas un programme", ""};
    case ENXIO:
    case ENODEV: return {"périphérique absent", ""};
    case EINVAL: return {"opération invalide", ""};
    case EINTR: return {"opération interrompue", "Réessayez."};
    case EPIPE: return {"l’autre programme a fermé la communication", ""};
    case ECONNREFUSED: return {"connexion refusée", ""};
    case ETIMEDOUT: return {"délai dépassé", ""};
    default: return {"erreur du système (code " + std::to_string(numero) + ")", ""};
  }
}

Erreur erreur_systeme(int numero) {
  auto [raison, conseil] = texte_erreur_systeme(numero);
  // Changes one byte, which is enough because each reason above starts with an ASCII letter. The
  // cast keeps toupper defined for bytes above 127.
  if (!raison.empty()) raison[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(raison[0])));
  // ENOSPC gives "Le disque est plein. Libérez de la place, puis réessayez."; EROFS, without
  // advice, stops at "Le disque est en lecture seule."
  return Erreur(raison + "." + (conseil.empty() ? "" : " " + conseil));
}

// On false, errno is still that of the failed write, and part of the bytes may already be out.
bool ecrire_tout(int fd, std::string_view octets) {
  while (!octets.empty()) {
    ssize_t n = ::write(fd, octets.data(), octets.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A write may take fewer bytes than asked: if 4 of 10 went, the next turn sends the other 6.
    octets.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::string hexadecimal(const unsigned char* octets, size_t taille) {
  static constexpr char chiffres[] = "0123456789abcdef";
  std::string s;
  // Sized once: a secret encoded here leaves no stray copy behind in a released buffer.
  s.reserve(2 * taille);
  for (size_t i = 0; i < taille; ++i) {
    // High half first: 0xA7 gives 10 then 7, so "a7".
    s += chiffres[octets[i] >> 4];
    s += chiffres[octets[i] & 0xF];
  }
  return s;
}

// Exactly "1" counts: unset, empty, "true" or "01" all give false.
bool variable_vaut_un(const char* nom) {
  const char* v = std::getenv(nom);
  return v && std::string_view(v) == "1";
}

}  // namespace qel
