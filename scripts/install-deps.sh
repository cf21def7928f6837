#!/usr/bin/env bash
# Installs what building, running and testing brellow need: Debian packages, then the Node
# runtime and packages that the Actual Budget ledger's tests use, inside the project's folders.
# What is already installed is left alone, so a second run takes a moment.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake pkg-config clang-16 libclang-rt-16-dev ccache
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libspdlog-dev libfmt-dev
  libcurl4-openssl-dev libzip-dev libssl-dev libcpp-httplib-dev
  libsqlite3-dev libprotobuf-dev protobuf-compiler
  chromium chromium-driver
  qtbase5-dev libqt5charts5-dev qtkeychain-qt5-dev xvfb xauth
  hledger ledger beancount
  python3 strace
  desktop-file-utils appstream lintian man-db dpkg-dev file
)

missing=()
for pkg in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

# npm (to install the Node packages below) comes with Debian's nodejs or its own package.
if ! command -v npm >/dev/null 2>&1; then
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends nodejs npm
fi

./scripts/install-node-packages.sh
