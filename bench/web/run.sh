#!/usr/bin/env bash
# The page's Export in each engine and each export path beside `kelvora
# extract` + `sync` of the same CD on the same disk, for CDs of one file of
# 256 MiB, 1 GiB and 2 GiB of pseudo-random bytes (page cache warm): MiB/s
# until the export is whole where it goes (a download: saved by the
# browser), and the browser's peak resident memory over its idle figure.
# Paths (see export_bench.mjs): zip (the download, every engine), and in
# chromium zip-file (the save picker) and folder (the folder picker).
# Prints one table, and one of the ceilings of those paths: each engine's
# own reading, writing and download alone (ceilings.mjs).  Targets: into a picked folder at least 0.5x the tool
# in chromium, the .zip at least 0.3x the tool in every engine, and at
# most 300 MiB over idle for any export.
#
#   bash bench/web/run.sh [SIZE_MIB...]        (default 256 1024 2048)
#   KELVORA_WEB_ENGINES="chromium firefox" bash bench/web/run.sh 256
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib/common.sh
ensure_packages chromium firefox-esr webkit2gtk-driver xvfb python3

sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(256 1024 2048)
bash scripts/web.sh build >/dev/null
cmake --preset cli >/dev/null
cmake --build --preset cli -j"$(build_jobs)" --target kelvora >/dev/null
kelvora=$PWD/build/cli/cli/kelvora
page_file=file://$PWD/build/web/kelvora-viewer.html

work=$(mktemp -d "${TMPDIR:-$PWD/build}/kelvora-web-bench.XXXXXX")
port=8125
python3 -m http.server "$port" --bind 127.0.0.1 --directory build/web >/dev/null 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null; rm -rf "$work"' EXIT
page_http=http://127.0.0.1:$port/kelvora-viewer.html

results=$work/results.jsonl ceilings=$work/ceilings.jsonl
: > "$results"
: > "$ceilings"
for mib in "${sizes[@]}"; do
  rm -rf "$work/src" "$work/cd" "$work/out"
  mkdir -p "$work/src"
  head -c $((mib * 1048576)) /dev/urandom > "$work/src/big.bin"
  "$kelvora" build "$work/src" -o "$work/cd" --content-key bench-key >/dev/null 2>&1
  rm -rf "$work/src"
  cat "$work/cd"/* >/dev/null
  # The tool: extract, then sync, as one time; best of two.
  best=""
  for _ in 1 2; do
    rm -rf "$work/out"; sync
    start=$(date +%s.%N)
    "$kelvora" extract "$work/cd" -d "$work/out" -q >/dev/null
    sync
    s=$(printf '%.3f' "$(echo "$(date +%s.%N) - $start" | bc)")
    if [ -z "$best" ] || [ "$(echo "$s < $best" | bc)" = 1 ]; then best=$s; fi
  done
  rm -rf "$work/out"; sync
  echo "{\"engine\":\"kelvora extract + sync\",\"path\":\"folder\",\"mib\":$mib,\"seconds\":$best,\"bytes\":$((mib * 1048576)),\"idleMiB\":0,\"peakMiB\":0}" >> "$results"
  for engine in ${KELVORA_WEB_ENGINES:-chromium firefox webkit}; do
    paths=zip
    [ "$engine" = chromium ] && paths="folder zip-file zip"
    for path in $paths; do
      url=$page_file
      [ "$path" = zip ] || url=$page_http
      line=$(timeout 1200 node bench/web/export_bench.mjs "$engine" "$path" "$work/cd" "$url") ||
        line="{\"engine\":\"$engine\",\"path\":\"$path\",\"failed\":true}"
      echo "${line%\}},\"mib\":$mib}" | tee -a "$results" >&2
      sync
    done
    # The engine's own input and output alone, on the CD's data file.
    timeout 1200 node bench/web/ceilings.mjs "$engine" "$work/cd/$(ls -S "$work/cd" | head -1)" build/web \
      "http://127.0.0.1:$port" | tee -a "$ceilings" >&2 ||
      echo "{\"engine\":\"$engine\",\"mib\":$mib,\"failed\":true}" >> "$ceilings"
    sync
  done
done

python3 - "$results" "$ceilings" <<'PY'
import json, sys
rows = [json.loads(line) for line in open(sys.argv[1]) if line.strip()]
ceilings = [json.loads(line) for line in open(sys.argv[2]) if line.strip()]
tool = {r["mib"]: r["mib"] / r["seconds"] for r in rows if r["engine"].startswith("kelvora")}
print(f"{'engine':<24}{'path':<10}{'size':>6}{'MiB/s':>8}{'x tool':>8}{'idle MiB':>10}{'peak-idle':>11}")
for r in rows:
    if r.get("failed"):
        print(f"{r['engine']:<24}{r['path']:<10}{r['mib']:>6}  failed")
        continue
    rate = r["mib"] / r["seconds"]
    print(f"{r['engine']:<24}{r['path']:<10}{r['mib']:>6}{rate:>8.0f}{rate / tool[r['mib']]:>8.2f}"
          f"{r['idleMiB']:>10.0f}{r['peakMiB'] - r['idleMiB']:>+11.0f}")
print()
print("The engines' own input and output alone (MiB/s): reading the CD's data file, writing")
print("where the export writes (chromium a file stream, firefox a worker's handle, webkit Blobs),")
print("and a download of the size saved by the browser")
print(f"{'engine':<24}{'size':>6}{'read':>8}{'write':>8}{'download':>10}")
for c in ceilings:
    if c.get("failed"):
        print(f"{c['engine']:<24}{c['mib']:>6}  failed")
        continue
    print(f"{c['engine']:<24}{round(c['mib']):>6}{c['read']:>8}{c['write']:>8}{c['download']:>10}")
PY
