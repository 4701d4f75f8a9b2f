#!/usr/bin/env bash
# Installs the Debian packages the station, its tests, benchmarks and fuzz targets need.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config mold
  qt6-base-dev qt6-base-dev-tools qt6-serialport-dev qt6-svg-dev libqt6svg6
  libqt6opengl6-dev libgl-dev qt6-l10n-tools qt6-tools-dev-tools qt6-tools-dev
  libspdlog-dev nlohmann-json3-dev libqcustomplot-dev
  libpaho-mqtt-dev libpaho-mqttpp-dev libmpv-dev libbenchmark-dev
  clang libclang-rt-14-dev
  mosquitto mosquitto-clients socat xvfb xauth ffmpeg fonts-noto-cjk locales
  qt6-translations-l10n
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
if [ ${#missing[@]} -eq 0 ]; then
  echo "deps: all ${#PACKAGES[@]} packages present"
else
  export DEBIAN_FRONTEND=noninteractive
  echo "deps: installing ${missing[*]}"
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${PACKAGES[@]}"
fi

# velmora-cli's tests run it under a locale with a decimal comma.
if ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
  echo "deps: generating locale de_DE.UTF-8"
  $SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
