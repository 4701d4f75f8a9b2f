#!/usr/bin/env bash
# Fails when a library includes a header of one of ours that it does not link, or includes one
# of ours without naming its library ("link/KovUdpSocketLink.h" instead of
# "KovCore/link/KovUdpSocketLink.h"). The allowed column follows the targets table of the design.
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

declare -A allowed=(
  [VelmoraProtocol]=""
  [KovCore]=""
  [VelmoraHttp]="KovCore"
  [VelmoraMaps]="KovCore"
  [VelmoraAccount]="VelmoraHttp KovCore"
  [VelmoraCore]="VelmoraProtocol VelmoraAccount VelmoraHttp VelmoraMaps KovCore"
  [KovMedia]=""
  [KovWidgets]="KovCore"
  [app]="VelmoraCore KovCore VelmoraMaps VelmoraAccount VelmoraHttp VelmoraProtocol KovMedia KovWidgets"
  [VelmoraCli]=""
  [VelmoraVehicleSim]="VelmoraProtocol"
)

failures=0
checked=0
for lib in "${!allowed[@]}"; do
  [ -d "$lib" ] || continue
  ok=" $lib ${allowed[$lib]} "
  while IFS= read -r line; do
    # grep -n output: file:line:text. Parsed in bash alone: one process per include would make
    # the check crawl on a loaded machine.
    file=${line%%:*}
    rest=${line#*:}
    rest=${rest#*:}
    [[ "$rest" =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]*)\" ]] || continue
    header=${BASH_REMATCH[1]}
    checked=$((checked + 1))
    case "$header" in
      *.moc|ui_*.h|moc_*.cpp) continue ;;
    esac
    top=${header%%/*}
    if [ "$top" = "$header" ] || [ ! -d "$top" ] || [ -z "${allowed[$top]+x}" ]; then
      if [ -f "${file%/*}/$header" ]; then
        echo "layering: $file includes \"$header\" without naming its library"
      else
        echo "layering: $file includes \"$header\", which is no header of ours"
      fi
      failures=$((failures + 1))
      continue
    fi
    if [[ "$ok" != *" $top "* ]]; then
      echo "layering: $file ($lib) includes \"$header\" from $top, which $lib does not link"
      failures=$((failures + 1))
    fi
  done < <(grep -rn --include='*.h' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$lib" || true)
done

if [ "$failures" -gt 0 ]; then
  echo "layering: $failures include(s) break the library layering ($checked checked)"
  exit 1
fi
echo "layering: $checked includes checked, all within their library's links"
