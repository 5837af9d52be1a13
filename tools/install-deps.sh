#!/usr/bin/env bash
# Installs every Debian package the client, its tests and benchmarks need,
# only when something is missing, so a fresh machine or CI needs nothing else.
set -euo pipefail

PACKAGES=(
  # toolchain
  cmake ninja-build ccache pkg-config g++ clang libclang-rt-14-dev clang-format lld
  # scripting and signals
  liblua5.1-0-dev libtolua++5.1-dev libsigc++-2.0-dev
  # storage, network, crypto
  libsqlite3-dev libcurl4-openssl-dev libssl-dev
  # images, fonts, compression, archives
  libfreetype-dev fonts-dejavu-core libjpeg-dev libpng-dev zlib1g-dev libbz2-dev liblzma-dev libzip-dev
  # media
  libogg-dev libvorbis-dev libtheora-dev libopenal-dev
  # physics, XML, JSON, terminal, regex
  libbullet-dev libbullet-extras-dev libtinyxml-dev libjsoncpp-dev libncurses-dev tcl-dev
  # window, GL
  libsdl2-dev libgl-dev libegl-dev libgl1-mesa-dri xvfb xauth
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev libmsgpack-cxx-dev libglm-dev
  # what tests call
  python3 sqlite3 zip unzip xz-utils bzip2
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing missing packages: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
