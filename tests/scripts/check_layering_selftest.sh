#!/usr/bin/env bash
# The layering check must refuse each kind of bad include and accept a tree that keeps the rules.
set -u
check="$1"
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/KovCore/link" "$tree/VelmoraCore/link" "$tree/VelmoraProtocol/frame"
touch "$tree/KovCore/link/KovAbstractLink.h" "$tree/VelmoraProtocol/frame/RynPFrame.h"
printf '#include "KovCore/link/KovAbstractLink.h"\n#include "VelmoraProtocol/frame/RynPFrame.h"\n#include "x.moc"\n' \
    > "$tree/VelmoraCore/link/LinkManager.cpp"
bash "$check" "$tree" >/dev/null || { echo "FAIL: a clean tree was refused"; exit 1; }

expect_refused() {
    printf '%s\n' "$2" > "$tree/$1"
    if bash "$check" "$tree" >/dev/null; then echo "FAIL: accepted $1: $2"; exit 1; fi
    rm -f "$tree/$1"
}
expect_refused KovCore/link/Bad.cpp '#include "VelmoraCore/link/LinkManager.h"'
expect_refused VelmoraProtocol/frame/Bad.cpp '#include "KovCore/link/KovAbstractLink.h"'
expect_refused VelmoraCore/link/Bad.cpp '#include "link/KovAbstractLink.h"'
touch "$tree/VelmoraCore/link/Sibling.h"
expect_refused VelmoraCore/link/Bad.cpp '#include "Sibling.h"'
echo "layering self-test: 1 passed tree, 4 refused trees"
