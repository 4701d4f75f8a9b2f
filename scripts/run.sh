#!/usr/bin/env bash
# Installs what the station needs, builds it without sanitizers and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
export CCACHE_BASEDIR="$(pwd)" CCACHE_NOHASHDIR=true

cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DVELMORA_BUILD_TESTS=OFF -DVELMORA_BUILD_BENCH=OFF >/dev/null
cmake --build build-release -j "$(nproc)"

if [ -x build-release/bin/Velmora ]; then
    exec build-release/bin/Velmora "$@"
fi

echo "The station program is not part of this build yet. Built:"
ls -1 build-release/lib build-release/bin 2>/dev/null | sed 's/^/  /'
