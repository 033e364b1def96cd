#!/usr/bin/env bash
# Installeur Qel — substitut de test, servi comme install.sh par site_projet.py.
#
# Honours what the app relies on: its arguments (--sans-config, --version V), its environment
# (QEL_INSTALL_SANS_TTY, QEL_HOME, NO_COLOR, TERM, PATH, QEL_BASE_URL), its progress marks on standard output,
# its error marks (❗, ✗) and the problem report it prepares in the temporary folder. It installs the stand-in
# tool with installation.py, where the app looks for the assistant.
#
# Steering, from the app's own environment (which the installer inherits):
#   QEL_SUBSTITUT_STAND_INS  the folder of installation.py and qel_outil.py (required to install)
#   QEL_SUBSTITUT_TRACE      a file that gets one JSON line per event (arguments, environment, pids, signals)
#   QEL_SUBSTITUT_CONTROLE   a file whose first line names the scenario (read at each run; default "normal"):
#     normal          installs and exits 0
#     erreur          a plain line, a ❗ line and a ✗ line on the error output; exit 1
#     rapport[:V]     as erreur, plus a problem report file and the upload command; V is one of post-file,
#                     apostrophe, disque (a full disk), hors-tmp, gros, lien, mauvais-nom (the app must refuse
#                     the last four)
#     disque          "❗ Écriture impossible : No space left on device (os error 28)"; exit 1
#     il-manque       "❗ Il manque 2 Go"; exit 1
#     muet            exit 3 with nothing on the error output
#     dix-lignes      ten plain lines on the error output; exit 1
#     signal          kills itself with SIGKILL
#     lent[:S]        waits S seconds (30 by default) before installing
#     ignore-term     ignores SIGTERM, with a child that ignores it too; never ends by itself
#     non-utf8        lines with bytes that are not UTF-8 on both outputs, then installs
#     gros            more than 256 KiB on each output, then installs
#     tache-de-fond   leaves a `sleep 600` that keeps both outputs open, then installs and exits 0
set -u

ARGS=("$@")
VERSION=""
VERSION_DONNEE=0
while [ $# -gt 0 ]; do
  case "$1" in
    --version)
      VERSION_DONNEE=1
      VERSION="${2-}"
      shift
      [ $# -gt 0 ] && shift
      ;;
    *) shift ;;
  esac
done

tracer() {
  [ -n "${QEL_SUBSTITUT_TRACE-}" ] || return 0
  QEL_SUBSTITUT_PID=$$ /usr/bin/python3 -c '
import json, os, sys
pid = int(os.environ["QEL_SUBSTITUT_PID"])
d = {"evenement": sys.argv[1], "pid": pid, "pgid": os.getpgid(pid), "args": sys.argv[2:]}
if sys.argv[1] == "debut":
    d["env"] = {k: os.environ.get(k) for k in
                ("QEL_INSTALL_SANS_TTY", "QEL_HOME", "NO_COLOR", "TERM", "PATH", "QEL_BASE_URL")}
    d["signaux"] = {}
    with open(f"/proc/{pid}/status") as f:
        for ligne in f:
            k, _, v = ligne.partition(":")
            if k in ("SigBlk", "SigIgn"):
                d["signaux"][k] = v.strip()
    d["stdin"] = os.readlink(f"/proc/{pid}/fd/0")
print(json.dumps(d, ensure_ascii=False))
' "$@" >>"$QEL_SUBSTITUT_TRACE"
}

SCENARIO=normal
if [ -n "${QEL_SUBSTITUT_CONTROLE-}" ] && [ -f "$QEL_SUBSTITUT_CONTROLE" ]; then
  read -r SCENARIO <"$QEL_SUBSTITUT_CONTROLE" || true
  [ -n "$SCENARIO" ] || SCENARIO=normal
fi
NOM="${SCENARIO%%:*}"
OPTION=""
[ "$NOM" != "$SCENARIO" ] && OPTION="${SCENARIO#*:}"

tracer debut "$0" "${ARGS[@]}"

if [ "$VERSION_DONNEE" = 0 ]; then
  VERSION=0.4.2
  if [ -n "${QEL_BASE_URL-}" ]; then
    VERSION=$(/usr/bin/python3 -c '
import os, ssl, sys, urllib.request
ctx = ssl.create_default_context(cafile=os.environ.get("QEL_DESKTOP_TEST_CA") or None)
with urllib.request.urlopen(sys.argv[1] + "/releases/latest.txt", timeout=10, context=ctx) as r:
    print(r.read().decode().strip())
' "$QEL_BASE_URL") || { echo "❗ Impossible de lire la version publiée" >&2; exit 1; }
  fi
fi
PREFIXE="${QEL_SUBSTITUT_PREFIXE:-$HOME/.local/share/qel}"

echo "Installation en cours"

installer() {
  if [ -d "$PREFIXE/versions/$VERSION" ]; then
    echo "  activation sans téléchargement"
  else
    echo "→ Installation de Qel $VERSION"
    echo "  ✓ Archive vérifiée (sha256 3f2a9c…)"
    echo ""
    echo "  ✓ uvx présent"
    echo "  ✓ uv 0.5.1"
  fi
  echo "→ Autre chose"
  printf 'Ligne terminée par CRLF\r\n'
  echo "✓ Archive aussi sur la sortie d’erreur" >&2
  /usr/bin/python3 "${QEL_SUBSTITUT_STAND_INS:?}/installation.py" --home "$HOME" --prefixe "$PREFIXE" \
    --version "$VERSION" >/dev/null || { echo "❗ L’outil n’a pas pu être installé" >&2; exit 1; }
  echo "  ✓ Environnement Python prêt"
  echo "  ✓ Commande installée : ~/.local/bin/qel"
  tracer fin
  exit 0
}

ecrire_rapport() {
  /usr/bin/python3 -c '
import json, os, sys
chemin, home, taille = sys.argv[1], sys.argv[2], int(sys.argv[3])
r = {"source": "substitut", "consentement": True, "version": "0.4.2",
     "systeme": {"os": "linux", "version": "12", "arch": "x86_64", "detail": "Debian GNU/Linux 12"},
     "etape": "telechargement", "message": "Le téléchargement a échoué dans " + home,
     "journal": "curl: (22) erreur 500\njeton sk-or-v1-0123456789abcdef0123456789abcdef\ncontact moi@exemple.fr\n"
                + home + "/.local/share/qel",
     "contact": "moi@exemple.fr", "automatique": True, "occurrences": 4}
texte = json.dumps(r, ensure_ascii=False).encode()
if taille:
    texte = texte[:-1] + b", \"bourrage\": \"" + b"x" * (taille - len(texte) - 16) + b"\"}"
with open(chemin, "wb") as f:
    f.write(texte)
' "$1" "$HOME" "${2:-0}"
}

echouer_avec_rapport() {
  local tmp="${TMPDIR:-/tmp}" fichier commande
  fichier="$tmp/qel-rapport.$$.json"
  case "$OPTION" in
    apostrophe) fichier="$tmp/qel-rapport.l'apostrophe.$$.json" ;;
    hors-tmp) mkdir -p "$HOME/ailleurs"; fichier="$HOME/ailleurs/qel-rapport.$$.json" ;;
    mauvais-nom) fichier="$tmp/rapport-qel.$$.json" ;;
  esac
  case "$OPTION" in
    gros) ecrire_rapport "$fichier" 400001 ;;
    lien) ecrire_rapport "$tmp/vrai-rapport.$$.json"; ln -s "$tmp/vrai-rapport.$$.json" "$fichier" ;;
    *) ecrire_rapport "$fichier" ;;
  esac
  local cite="'${fichier//\'/\'\\\'\'}'"
  if [ "$OPTION" = post-file ]; then
    commande="wget -q --post-file=$fichier ${QEL_BASE_URL:-https://qel.mervale.fr}/api/rapports"
  else
    commande="curl -fsS --data-binary @$cite ${QEL_BASE_URL:-https://qel.mervale.fr}/api/rapports"
  fi
  tracer rapport "$fichier"
  local principale="❗ Le téléchargement de Qel a échoué : somme incorrecte"
  [ "$OPTION" = disque ] && principale="❗ Écriture impossible : No space left on device (os error 28)"
  {
    echo "Téléchargement de l’archive…"
    echo "$principale"
    echo "  ✗ Détail : archive corrompue"
    echo ""
    echo "Rapport de problème préparé. Pour l’envoyer :"
    echo "  $commande"
  } >&2
  exit 1
}

case "$NOM" in
  normal) installer ;;
  erreur)
    {
      echo "Téléchargement de l’archive…"
      echo "❗ Le téléchargement de Qel a échoué : somme incorrecte"
      echo "  ✗ Détail : archive corrompue"
    } >&2
    exit 1
    ;;
  rapport) echouer_avec_rapport ;;
  disque) echo "❗ Écriture impossible : No space left on device (os error 28)" >&2; exit 1 ;;
  il-manque) echo "❗ Il manque 2 Go" >&2; exit 1 ;;
  muet) exit 3 ;;
  dix-lignes)
    for i in 1 2 3 4 5 6 7 8 9 10; do echo "ligne $i" >&2; done
    exit 1
    ;;
  signal) kill -KILL $$ ;;
  lent)
    echo "Attente"
    sleep "${OPTION:-30}"
    installer
    ;;
  ignore-term)
    trap '' TERM
    bash -c 'while :; do sleep 0.2; done' &
    tracer enfant "$!"
    echo "Attente"
    while :; do sleep 0.2; done
    ;;
  non-utf8)
    printf 'octet \xff invalide sur la sortie\n'
    printf 'latin-1 : \xe9t\xe9\n' >&2
    printf 'fin sans saut de ligne \xfe'
    echo
    installer
    ;;
  gros)
    ligne=$(printf 'x%.0s' $(seq 1 100))
    for i in $(seq 1 3000); do
      echo "sortie $i $ligne"
      echo "erreur $i $ligne" >&2
    done
    installer
    ;;
  tache-de-fond)
    sleep 600 &
    tracer enfant "$!"
    installer
    ;;
  *) echo "❗ Scénario inconnu : $SCENARIO" >&2; exit 2 ;;
esac
