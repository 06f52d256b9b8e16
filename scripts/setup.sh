#!/usr/bin/env bash
# Installs from Debian's packages what a fresh machine lacks to build and test the product.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config clang libclang-rt-14-dev
  libtinyxml2-dev libminizip-dev zlib1g-dev
  libboost-filesystem-dev libboost-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  unzip zip
  libgtk-3-dev xvfb xauth x11-apps imagemagick libmbim-utils
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "setup: all build dependencies present"
fi
