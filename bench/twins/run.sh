#!/usr/bin/env bash
# A folder of TWINS (default 50,000) files of one name: the time kelvora
# mount takes to be ready (its tree built from the export plan) and the time
# kelvora extract takes to write them all as "same.txt", "same (2).txt", ...
# Target: each within a few seconds, growing linearly with TWINS.
#
#   bash bench/twins/run.sh [TWINS]
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib/common.sh
ensure_packages cmake make g++ libcli11-dev pkg-config libfuse3-dev fuse3 libgtest-dev

twins=${1:-50000}
cmake --preset native >/dev/null
cmake --build --preset native -j"$(build_jobs)" --target kelvora write_hostile_cds >/dev/null
kelvora=$PWD/build/native/cli/kelvora

work=$(mktemp -d "${TMPDIR:-/tmp}/kelvora-twins-bench.XXXXXX")
mnt=$work/mnt
trap 'fusermount3 -u "$mnt" 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$mnt"
build/native/tests/write_hostile_cds "$work" --twins "$twins"
cd_dir=$work/twins-$twins

seconds() { python3 -c 'import sys, time; print(f"{time.time() - float(sys.argv[1]):.2f}")' "$1"; }

start=$(date +%s.%N)
timeout 300 "$kelvora" extract "$cd_dir" -d "$work/out" -q >/dev/null 2>&1 || true
echo "extract of $twins twins: $(seconds "$start") s, $(find "$work/out/Kelvora" -type f | wc -l) files written"

if [ -e /dev/fuse ]; then
  start=$(date +%s.%N)
  timeout 300 "$kelvora" mount "$cd_dir" "$mnt" >/dev/null 2>&1
  echo "mount of $twins twins ready: $(seconds "$start") s, $(find "$mnt/Kelvora" -type f | wc -l) files shown"
else
  echo "mount: skipped (no /dev/fuse)"
fi
