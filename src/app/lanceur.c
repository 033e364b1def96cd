// The program users, menus and tests start. It holds SIGTERM, SIGINT and SIGHUP back, then becomes the real
// program, QEL_PROGRAMME relative to its own folder. Statically linked, it runs its first instruction
// right after the kernel's exec, with no loader before it: the real program's loader then maps and relocates its
// libraries with the signals held, the mask surviving exec, and its start takes any held signal through the exit
// event. The pid stays the same, so that whoever started us follows the real program.
// Only the folder of our own file is used (never PATH nor the environment), so that nothing outside the install
// chooses what runs; arguments and environment go through as they are.
#define _GNU_SOURCE
#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#ifndef QEL_PROGRAMME
#error "QEL_PROGRAMME : le programme lancé, relatif au dossier du lanceur"
#endif

extern char** environ;

#if defined(__x86_64__)
// The program's entry, in place of the C library's: its first instructions hold the signals, then it goes on to the
// C library's start with the registers and stack the kernel left. That start alone (thread storage, its own
// relocation, the memory allocator) takes a millisecond on a loaded machine, during which a signal would kill us.
// rdx, which the start passes on as a finaliser to register, is kept across the system call.
__asm__(
    "  .section .rodata\n"
    "  .balign 8\n"
    "qel_signaux_de_fin:\n"
    "  .quad (1 << (1 - 1)) | (1 << (2 - 1)) | (1 << (15 - 1))\n"  // SIGHUP, SIGINT, SIGTERM
    "  .text\n"
    "  .globl qel_entree\n"
    "  .type qel_entree, @function\n"
    "qel_entree:\n"
    "  endbr64\n"
    "  mov %rdx, %r12\n"
    "  mov $14, %eax\n"  // rt_sigprocmask(SIG_BLOCK, &qel_signaux_de_fin, NULL, 8)
    "  xor %edi, %edi\n"
    "  lea qel_signaux_de_fin(%rip), %rsi\n"
    "  xor %edx, %edx\n"
    "  mov $8, %r10d\n"
    "  syscall\n"
    "  mov %r12, %rdx\n"
    "  jmp _start\n"
    "  .size qel_entree, .-qel_entree\n");
#endif

static const char* raison(int erreur) {
  switch (erreur) {
    case ENOENT: return "le fichier manque";
    case EACCES: return "accès refusé";
    case ENOEXEC: return "ce n’est pas un programme";
    case ENAMETOOLONG: return "chemin trop long";
    case ENOMEM: return "mémoire insuffisante";
    default: return strerror(erreur);
  }
}

int main(int argc, char** argv) {
  (void)argc;
  // Again, for a build without the entry above.
  sigset_t fin;
  sigemptyset(&fin);
  sigaddset(&fin, SIGTERM);
  sigaddset(&fin, SIGINT);
  sigaddset(&fin, SIGHUP);
  sigprocmask(SIG_BLOCK, &fin, NULL);

  char chemin[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", chemin, sizeof chemin - 1);
  int erreur = errno;
  if (n > 0) {
    chemin[n] = '\0';
    // A launcher replaced while it ran reads "<folder>/<name> (deleted)": only the folder is kept.
    char* barre = strrchr(chemin, '/');
    const size_t place = barre ? sizeof chemin - (size_t)(barre + 1 - chemin) : 0;
    if (barre && (size_t)snprintf(barre + 1, place, "%s", QEL_PROGRAMME) < place) {
      execve(chemin, argv, environ);
      erreur = errno;
    } else {
      erreur = ENAMETOOLONG;
    }
  } else {
    strcpy(chemin, "/proc/self/exe");
  }
  fprintf(stderr, "Qel Doveroz n’a pas pu démarrer : impossible de lancer « %s » (%s).\n", chemin, raison(erreur));
  return 127;
}
