#!/usr/bin/env bash
# Installs every system package the build, the tests and the tools need.
# Idempotent: packages already present are left alone.
set -euo pipefail

PACKAGES=(
  juce-modules-source
  libasound2-dev libfreetype-dev libx11-dev libxext-dev libxrandr-dev
  libxinerama-dev libxcursor-dev libxrender-dev libxcomposite-dev
  libgl-dev libglu1-mesa-dev zlib1g-dev libpng-dev libjpeg-dev
  libresample1-dev pkg-config cmake ninja-build g++ libgtest-dev
  libbenchmark-dev xvfb xauth ccache
  libxtst-dev openbox
  fonts-dejavu-core fonts-dejavu-extra
  clang libclang-rt-14-dev
  liblilv-dev
  libdeflate-dev
  python3
  stress-ng
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
