#!/usr/bin/env bash
# Installs what building, running and testing Corvantel DIRAZ needs and is missing:
# Debian packages through apt-get (with sudo when not root), then the UI's and the
# end-to-end tests' npm packages from their lock files.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config git
  libgtk-3-dev libwebkit2gtk-4.1-dev webkit2gtk-driver
  nlohmann-json3-dev libsimdjson-dev libcurl4-openssl-dev libzstd-dev zstd ca-certificates
  libgtest-dev libgmock-dev googletest libbenchmark-dev libcpp-httplib-dev libmicrohttpd-dev libssl-dev libsecret-1-dev dbus-daemon
  libnuspell-dev hunspell-en-us hunspell-en-gb libicu-dev
  liblink-grammar-dev link-grammar-dictionaries-en wordnet-base scowl
  libsqlite3-dev sqlite3 libpq-dev postgresql libsoup-3.0-dev chromium chromium-driver
  libsndfile1-dev libzip-dev librsvg2-common
  clang clang-format libclang-rt-14-dev
  xvfb xauth openbox dbus-x11 libx11-dev wmctrl
  pulseaudio pulseaudio-utils
  desktop-file-utils appstream dpkg-dev file
  poppler-utils xdotool zip
  espeak-ng sox opus-tools
)
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  packages+=(nodejs npm)
fi

missing=()
for p in "${packages[@]}"; do
  if [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" != "install ok installed" ]; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

node_major=$(node -p 'process.versions.node.split(".")[0]')
if [ "$node_major" -lt 20 ]; then
  echo "Node.js 20.19 or newer is needed (found $(node --version))." >&2
  exit 1
fi

for dir in ui e2e; do
  if [ ! -d "$dir/node_modules" ] || [ "$dir/package-lock.json" -nt "$dir/node_modules/.package-lock.json" ]; then
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
  fi
done
