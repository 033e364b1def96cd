#!/bin/sh
# Signs a release package with minisign and prints the base64 of its .minisig, as the update manifest carries it
# under "signature". The trusted comment names the version and the target the package is published for: the
# application installs a package only when they are those its manifest offered.
#
# Usage: signer_publication.sh CLE_SECRETE PAQUET VERSION [CIBLE]
#   CIBLE defaults to linux-x86_64. The .minisig is written beside the package.
set -eu
if [ $# -lt 3 ] || [ $# -gt 4 ]; then
  echo "usage : $0 CLE_SECRETE PAQUET VERSION [CIBLE]" >&2
  exit 2
fi
cle=$1
paquet=$2
version=$3
cible=${4:-linux-x86_64}
case "$version$cible" in
  *[[:space:]]*|'') echo "la version et la cible ne contiennent pas d’espace" >&2; exit 2 ;;
esac
minisign -S -s "$cle" -m "$paquet" -x "$paquet.minisig" -t "qel-desktop $version $cible" >/dev/null
base64 -w0 "$paquet.minisig"
