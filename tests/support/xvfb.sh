#!/usr/bin/env bash
# Runs one test on a private X server for the tests that draw with OpenGL (Mesa's software
# renderer). Parallel runs, ours and those of other checkouts on the machine, probe for a free
# display from different starting numbers, so two of them rarely race for the same one.
set -u
# xkbcommon-x11 hands strndup key names that are not NUL-terminated, which strndup allows and
# AddressSanitizer's strict string checks report; it happens before the test's first line.
if [ -n "${ASAN_OPTIONS:-}" ]; then
    export ASAN_OPTIONS="$ASAN_OPTIONS:strict_string_checks=0"
fi
start=$((100 + (RANDOM * 32768 + RANDOM + $$) % 5000))
exec xvfb-run -a -n "$start" -s "-screen 0 1280x1024x24 -nolisten tcp" "$@"
