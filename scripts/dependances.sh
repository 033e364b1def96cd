#!/usr/bin/env bash
# Installs what building and testing need on a Debian 12 machine, and nothing when it is all there already.
set -euo pipefail
cd "$(dirname "$0")/.."

paquets=(
  cmake ninja-build pkg-config g++ make
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev
  libcurl4-openssl-dev libssh-dev libsecret-1-dev
  nlohmann-json3-dev libsimdjson-dev libyaml-cpp-dev libpcre2-dev libssl-dev libsodium-dev
  minisign libasio-dev libgtest-dev libgmock-dev libbrotli-dev brotli
  xvfb xauth dbus webkit2gtk-driver openbox xdotool x11-utils imagemagick
  python3 python3-pytest python3-paramiko python3-dbus python3-gi gir1.2-glib-2.0 gir1.2-atspi-2.0 at-spi2-core openssl
  libglib2.0-bin iproute2 clang-format gnome-keyring libsecret-tools
  openssh-server openssh-client
  libjavascriptcoregtk-4.0-bin time stress-ng
  # The reproducible-package test copies the sources as git lists them.
  git
  # The Debian package: CPack's dpkg-shlibdeps, the distribution's build flags (dpkg-buildflags), the tools that
  # check it (hardening-check is devscripts'), and what it depends on beyond the libraries above, for the test that
  # installs it with dpkg.
  dpkg-dev file desktop-file-utils appstream lintian devscripts xdg-utils
)

manquants=()
for p in "${paquets[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || manquants+=("$p")
done
if [ ${#manquants[@]} -gt 0 ]; then
  echo "Paquets à installer : ${manquants[*]}"
  sudo_=""
  [ "$(id -u)" -eq 0 ] || sudo_="sudo"
  $sudo_ apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_ apt-get install -y -qq --no-install-recommends "${manquants[@]}"
fi

# Vite 8 and Vitest 4 need Node.js 20.19 or later, which Debian 12 does not package (its own is 18).
if ! node -e 'const [a, b] = process.versions.node.split(".").map(Number); process.exit(a > 20 || (a === 20 && b >= 19) ? 0 : 1)' 2>/dev/null \
    || ! command -v npm >/dev/null; then
  echo "Node.js 20.19 ou plus récent, avec npm, est nécessaire pour construire l’interface (trouvé : $(node --version 2>/dev/null || echo aucun))." >&2
  exit 1
fi

if [ ! -d web/node_modules ] || [ web/package-lock.json -nt web/node_modules/.package-lock.json ]; then
  (cd web && npm ci --no-audit --no-fund)
fi
