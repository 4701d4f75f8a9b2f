#!/usr/bin/env bash
# Runs one test binary with a private HOME, XDG folders and temp folder, removed afterwards.
set -u
root=$(mktemp -d "${TMPDIR:-/tmp}/velmora-test.XXXXXX")
mkdir -p "$root/home" "$root/config" "$root/data" "$root/cache" "$root/runtime" "$root/tmp"
chmod 700 "$root/runtime"
export HOME="$root/home" XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/data" \
       XDG_CACHE_HOME="$root/cache" XDG_RUNTIME_DIR="$root/runtime" TMPDIR="$root/tmp"
here=$(cd "$(dirname "$0")" && pwd)
# clang 14's runtime takes some dynamic TLS blocks for an old glibc layout and reads past them, so
# the leak check at exit crashed now and then in its tracer ("Tracer caught signal 11") in programs
# that load many libraries (the video player's codecs); not intercepting __tls_get_addr avoids it.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1:intercept_tls_get_addr=0}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$here/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
"$@"
rc=$?
rm -rf "$root"
exit $rc
