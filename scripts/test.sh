#!/usr/bin/env bash
# Installs what the tests need, builds once with AddressSanitizer and UndefinedBehaviorSanitizer,
# and runs every test of that build (fuzz targets included, for a bounded time each).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/deps.sh

jobs=$(nproc)
# Compiler caches hit across clones in other folders (CI builds a fresh clone each time).
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
generator=(-G Ninja)

# Fuzz targets need clang's libFuzzer, so they get a build folder of their own.
cmake -S fuzz -B build-fuzz "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build-fuzz -j "$jobs"

cmake -S . -B build-test "${generator[@]}" -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON \
      -DVELMORA_BUILD_BENCH=ON -DVELMORA_FUZZ_BUILD_DIR="$root/build-fuzz" >/dev/null
cmake --build build-test -j "$jobs"

cd build-test
ctest -j "$jobs" --output-on-failure --timeout 600
