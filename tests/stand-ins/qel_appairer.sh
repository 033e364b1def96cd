#!/bin/sh
# The assistant's pairing command on the test server, installed as ~/.local/bin/qel. The harness writes the
# payload to ~/.qel-appairage.json and picks the behaviour with ~/.qel-appairage-mode; every call is logged with
# its arguments and whether the login shell's profile ran.
echo "$* profil=${QEL_PROFIL_LU:-non}" >>"$HOME/.qel-appairage.log"
# No /dev/null here: the test namespace may not let this user write to it.
mode=ok
[ -f "$HOME/.qel-appairage-mode" ] && mode=$(cat "$HOME/.qel-appairage-mode")
charge=$(cat "$HOME/.qel-appairage.json")
case "$mode" in
ok) printf '%s\n' "$charge" ;;
journal-avant)
  echo "Lecture de la configuration…"
  echo "Passerelle trouvée."
  printf '   %s\n' "$charge"
  ;;
introuvable-0)
  echo "fichier de configuration introuvable"
  exit 0
  ;;
ancien)
  echo "qel: error: argument commande: invalid choice: 'appairer'" >&2
  exit 2
  ;;
echec)
  printf '\n   Boum : erreur\n' >&2
  exit 3
  ;;
long-stderr)
  printf '%0300d\n' 0 | tr 0 x >&2
  exit 4
  ;;
muet) sleep 70 ;;
sans-statut)
  # The session's shells killed by a signal: the server reports that signal, and no exit status (killing only
  # this process would let the shell above it exit with 137).
  echo "Coupé net" >&2
  kill -9 0
  ;;
illisible) echo "{pas du json" ;;
esac
