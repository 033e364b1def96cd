#!/usr/bin/env bash
# Runs one test file in a network namespace of its own (loopback only): parallel tests never fight over
# the gateway's port, and nothing they start can reach another address. With root, a mount namespace too, in which
# the SSH tests give their test user a home of its own (tests/stand-ins/sshd_essai.py).
#
# With the right to create one (root), the namespace is made directly. Otherwise an unprivileged user namespace
# maps us to root just long enough to bring the loopback up, and a nested one gives the test back its own user
# and group: as root of a namespace it would bypass the permissions of its own files, which some tests rely on
# (a folder that cannot be written, a file that cannot be read).
if unshare --net --mount -- true 2>/dev/null; then
  exec unshare --net --mount -- sh -c 'ip link set lo up && QEL_ESSAI_MONTAGES_PRIVES=1 exec "$@"' isoler "$@"
fi
if erreur="$(unshare --map-root-user --net -- unshare --map-user="$(id -u)" --map-group="$(id -g)" -- true 2>&1)"; then
  exec unshare --map-root-user --net -- sh -c \
    'ip link set lo up && u="$1" g="$2" && shift 2 && exec unshare --map-user="$u" --map-group="$g" -- "$@"' \
    isoler "$(id -u)" "$(id -g)" "$@"
fi
echo "isoler.sh : pas d’espace de noms réseau pour ce compte (unshare : ${erreur:-refusé}) ; le test partage le" \
  "réseau de la machine, et des tests lancés en parallèle peuvent se disputer un port (celui de la passerelle," \
  "8642)." >&2
exec "$@"
