#!/bin/sh
# Launcher for the compiles that build clang's precompiled headers. A clang precompiled header
# holds the absolute paths of the build folder, so it is built here in every clone, never taken
# from the compiler cache, and a ".sum" beside it names its content without those paths: ccache
# (pch_external_checksum) hashes that in place of the file for every source that loads it, so
# those sources still hit the cache from another clone. The sum covers the compiler, the command
# with the clone's folders taken out, and the headers' preprocessed text with their macros.
# Usage: velmora-pch-sum.sh <source dir> <build dir> <compiler> <args>...
set -eu
src=$1 bin=$2
shift 2
out= prev= pp=
for arg in "$@"; do
    case $prev in
        -o) out=$arg ;;
    esac
    prev=$arg
done
case $out in
    *.pch) ;;
    *) exec "$@" ;;
esac
rm -f "$out.sum"
"$@"
# The same command preprocessing instead: no header is written, no dependency file, no object.
compiler=$1
shift
skip=0 prev=
for arg in "$@"; do
    if [ $skip -gt 0 ]; then
        skip=$((skip - 1))
    elif [ "$arg" = -o ] || [ "$arg" = -MF ] || [ "$arg" = -MT ]; then
        skip=1
    elif [ "$arg" = -Xclang ]; then
        prev=-Xclang
        continue
    elif [ "$prev" = -Xclang ] && [ "$arg" = -emit-pch ]; then
        :
    elif [ "$arg" = -MD ] || [ "$arg" = -c ]; then
        :
    else
        [ "$prev" = -Xclang ] && pp="$pp -Xclang"
        pp="$pp '$(printf '%s' "$arg" | sed "s/'/'\\\\''/g")'"
    fi
    prev=
done
eval "\"\$compiler\" $pp -E -P -dD -o \"\$out.i\""
{
    "$compiler" --version
    printf '%s\n' "$*"
    cat "$out.i"
} | sed -e "s|$bin|<build>|g" -e "s|$src|<source>|g" | sha256sum | cut -d' ' -f1 > "$out.sum.tmp"
rm -f "$out.i"
mv "$out.sum.tmp" "$out.sum"
