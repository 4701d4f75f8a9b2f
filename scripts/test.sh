#!/usr/bin/env bash
# Installs what the tests need and runs every test in two builds: one built by clang with
# AddressSanitizer and UndefinedBehaviorSanitizer (fuzz targets included, for a bounded time each),
# and one optimized by GCC without sanitizers, the build users run. Prints both summaries; fails
# if either build fails.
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

# Benchmarks are read from the optimized build only, so the sanitizer build leaves them out.
# clang compiles the sanitizer build in four fifths of GCC's time (GCC builds what users run).
if [ -f build-test/CMakeCache.txt ] && ! grep -q '^CMAKE_CXX_COMPILER:.*clang' build-test/CMakeCache.txt; then
    rm -rf build-test   # configured with GCC by an older version of this script
fi
cmake -S . -B build-test "${generator[@]}" -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DVELMORA_BUILD_BENCH=OFF -DVELMORA_FUZZ_BUILD_DIR="$root/build-fuzz" >/dev/null
cmake --build build-test -j "$jobs"

cmake -S . -B build-release-test "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DVELMORA_SANITIZE=OFF \
      -DVELMORA_BUILD_BENCH=ON >/dev/null
cmake --build build-release-test -j "$jobs"

# Tests mostly wait, so four run per core (VELMORA_TESTS_PER_CORE in cmake/Velmora.cmake), up to
# 32 at once, which the memory of the sanitizer build's programs allows.
test_jobs=$((jobs * 4))
[ "$test_jobs" -le 32 ] || test_jobs=32
status=0
summary=()
for build in build-test build-release-test; do
    echo "=== tests of $build"
    log="$root/$build/ctest-summary.log"
    # A test that fails gets one more run, so that one timing fault of a loaded machine does not
    # fail the whole run; every test that needed it is named in the summary, to be looked into.
    if (cd "$build" && ctest -j "$test_jobs" --output-on-failure --timeout 600 --repeat until-pass:2 | tee "$log"); then
        result="passed"
    else
        result="FAILED"
        status=1
    fi
    summary+=("$build: $result: $(grep -E 'tests passed|tests failed' "$log" | tail -1)")
    retried=$(grep -oE 'Test +#[0-9]+: [A-Za-z0-9_]+ \.+\*\*\*(Failed|Timeout|Exception)' "$log" \
              | sed -E 's/Test +#[0-9]+: ([A-Za-z0-9_]+).*/\1/' | sort -u | tr '\n' ' ' || true)
    [ -z "$retried" ] || summary+=("$build: needed a second run: $retried")
done

echo "=== summary"
printf '%s\n' "${summary[@]}"
passed=0
failed=0
for build in build-test build-release-test; do
    line=$(grep -E 'tests failed out of' "$root/$build/ctest-summary.log" | tail -1 || true)
    f=$(sed -n 's/.* \([0-9]\+\) tests failed out of \([0-9]\+\).*/\1/p' <<<"$line")
    t=$(sed -n 's/.* tests failed out of \([0-9]\+\).*/\1/p' <<<"$line")
    if [ -z "$t" ]; then status=1; continue; fi
    passed=$((passed + t - f))
    failed=$((failed + f))
done
echo "tests: $passed passed, $failed failed"
exit $status
