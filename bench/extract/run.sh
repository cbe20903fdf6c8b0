#!/usr/bin/env bash
# Extraction beside cp, tar and 7z, page cache warm, best of five, in one run.
#
# Case 1: one file of SIZE_MIB (default 1024) pseudo-random bytes on a CD
# with a content key, beside cp of the CD's data file, dd with 1 MiB blocks
# (the plain user-space copy) and 7z x of a store-mode archive.
# Case 2: the same file on a plain CD (a content key whose bytes cancel out:
# the contents are stored as they are) beside cp.
# Case 3: SMALL_FILES (default 30000) files of 100 B to 8 KiB in 2,000
# folders beside cp -r and tar x of the same tree.
# Case 4: the CDs of cases 1 and 2 as ISO images (xorriso, Joliet and Rock
# Ridge) beside the same CDs as folders, taking turns: the image is read in
# place, so the temporary directory (TMPDIR, checked) stays empty.
# Prints seconds, MiB/s and peak resident memory of each.  Targets: kelvora
# <= 1.15 x cp on case 1, <= 1.05 x cp on case 2, <= 1.0 x cp -r on case 3,
# faster than 7z; on case 4 the image at >= 0.95 x the folder's speed; peak
# RSS under 16 MiB plus the catalogue.  CASES "image" runs case 4 alone.
# Case 5 (CASES "order" alone): a CD of 1,000 files whose data lies in the
# reverse of the catalogue's order, as an image on a file system that
# charges 5 ms for each seek as a drive does (tests/support/faulty_fs.c):
# extract reading in the catalogue's order (before) and in the disc's
# (after), side by side, with the seeks each made.
#
#   bash bench/extract/run.sh [SIZE_MIB] [SMALL_FILES] [CASES]
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib/common.sh
ensure_packages cmake make g++ libcli11-dev 7zip time xorriso

size_mib=${1:-1024}
small_files=${2:-30000}
cases=${3:-all}
cmake --preset cli >/dev/null
cmake --build --preset cli -j"$(build_jobs)" >/dev/null
kelvora=$PWD/build/cli/cli/kelvora
sevenzip=$(command -v 7zz || command -v 7z)

work=$(mktemp -d "${TMPDIR:-/tmp}/kelvora-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src"
head -c $((size_mib * 1048576)) /dev/urandom > "$work/src/big.bin"
"$kelvora" build "$work/src" -o "$work/cd" --content-key bench-key >/dev/null 2>&1
"$kelvora" build "$work/src" -o "$work/plain" --content-key bb >/dev/null 2>&1
if [ "$cases" != image ]; then
  (cd "$work/src" && "$sevenzip" a -mx0 "$work/big.7z" big.bin >/dev/null)
  cat "$work/big.7z" >/dev/null
fi
# Warm the page cache with every input.
cat "$work/src/big.bin" "$work/cd/KELVORA1.DAT" "$work/plain/KELVORA1.DAT" >/dev/null

# timed COMMAND...: "SECONDS PEAK_RSS_KIB" of one run; the wall time to the
# millisecond (time's own %e has only hundredths, a tenth of the gap
# between the commands here).
timed() {
  local start end
  start=$(date +%s%N)
  /usr/bin/time -o "$work/time" -f '%M' "$@" >/dev/null 2>&1
  end=$(date +%s%N)
  echo "$(awk -v a="$start" -v b="$end" 'BEGIN{printf "%.3f", (b-a)/1e9}') $(tail -1 "$work/time")"
}

# Each figure's best seconds by its name.
declare -A result

# best_of NAME COMMAND...: runs the command five times into a fresh output
# directory; prints the best wall time and the peak RSS.
best_of() {
  local name=$1; shift
  local best="" rss=0
  for _ in 1 2 3 4 5; do
    rm -rf "$work/out"; mkdir -p "$work/out"
    # The deletion's own writes must not land on the next run's clock.
    sync
    local stats seconds kib
    stats=$(timed "$@")
    seconds=${stats% *}
    kib=${stats#* }
    if [ -z "$best" ] || awk "BEGIN{exit !($seconds < $best)}"; then best=$seconds; fi
    [ "$kib" -gt "$rss" ] && rss=$kib
  done
  awk -v n="$name" -v s="$best" -v m="$size_mib" -v r="$rss" \
    'BEGIN{printf "%-18s %7.3f s %8.0f MiB/s  peak RSS %6.1f MiB\n", n, s, (s>0?m/s:0), r/1024}'
  result[$name]=$best
}

# take_turns SIZE_MIB COMMAND_OF NAME...: the named commands (COMMAND_OF
# NAME sets the array run to each one's words) take turns, five rounds, each
# into a fresh output directory and each keeping its best; prints the best
# wall time and peak RSS of each and sets result[NAME].  Taking turns keeps
# what the disk did just before from favouring one of them.
take_turns() {
  local mib=$1 command_of=$2
  shift 2
  local names=("$@") name
  declare -A best rss
  for _ in 1 2 3 4 5; do
    for name in "${names[@]}"; do
      rm -rf "$work/out"; mkdir -p "$work/out"; sync
      "$command_of" "$name"
      local stats seconds kib
      stats=$(timed "${run[@]}"); seconds=${stats% *}; kib=${stats#* }
      if [ -z "${best[$name]:-}" ] || awk "BEGIN{exit !($seconds < ${best[$name]})}"; then
        best[$name]=$seconds
      fi
      [ "$kib" -gt "${rss[$name]:-0}" ] && rss[$name]=$kib
    done
  done
  for name in "${names[@]}"; do
    awk -v n="$name" -v s="${best[$name]}" -v m="$mib" -v r="${rss[$name]}" \
      'BEGIN{printf "%-22s %7.3f s %8.0f MiB/s  peak RSS %6.1f MiB\n", n, s, (s>0?m/s:0), r/1024}'
    result[$name]=${best[$name]}
  done
}

image_command() {
  case $1 in
    "kelvora folder") run=("$kelvora" extract "$work/cd" -d "$work/out" -q) ;;
    "kelvora image") run=("$kelvora" extract "$work/cd.iso" -d "$work/out" -q) ;;
    "kelvora plain folder") run=("$kelvora" extract "$work/plain" -d "$work/out" -q) ;;
    "kelvora plain image") run=("$kelvora" extract "$work/plain.iso" -d "$work/out" -q) ;;
  esac
}

# image_case: the CDs as images and as folders, taking turns; a temporary
# directory of its own for the tool.
image_case() {
  xorriso -as mkisofs -quiet -J -r -o "$work/cd.iso" "$work/cd" >/dev/null 2>&1
  xorriso -as mkisofs -quiet -J -r -o "$work/plain.iso" "$work/plain" >/dev/null 2>&1
  cat "$work/cd.iso" "$work/plain.iso" >/dev/null
  mkdir -p "$work/tmp"
  local -x TMPDIR=$work/tmp
  take_turns "$size_mib" image_command "kelvora folder" "kelvora image" "kelvora plain folder" \
    "kelvora plain image"
  awk -v f="${result[kelvora folder]}" -v i="${result[kelvora image]}" \
    -v pf="${result[kelvora plain folder]}" -v pi="${result[kelvora plain image]}" 'BEGIN{
    printf "image speed / folder speed = %.2f, plain %.2f (target >= 0.95)\n", f/i, pf/pi }'
  echo "temporary files left by the image runs: $(find "$work/tmp" -mindepth 1 | wc -l)"
  rm -f "$work/cd.iso" "$work/plain.iso"
}

# order_case: reads in catalogue order and in disc order on a drive that
# pays for seeks.  The helpers come from the test build.
order_case() {
  cmake --preset native >/dev/null
  cmake --build --preset native -j"$(build_jobs)" --target faulty_fs make_laid_cd >/dev/null
  local tests=$PWD/build/native/tests
  "$tests/make_laid_cd" "$work/laid" 1000 20000 10
  xorriso -as mkisofs -quiet -R -J -o "$work/laid.iso" "$work/laid/cd" 2>/dev/null
  mkdir -p "$work/drive"
  local order
  for order in catalogue disc; do
    rm -f "$work/reads.log"
    timeout 600 "$tests/faulty_fs" "$work/laid.iso" "$work/drive" --seek-ms 5 \
      --log "$work/reads.log" &
    for _ in $(seq 100); do grep -qs " $work/drive fuse" /proc/self/mounts && break; sleep 0.1; done
    rm -rf "$work/out"
    local start end
    start=$(date +%s%N)
    KELVORA_READ_ORDER=$order timeout 600 "$kelvora" extract "$work/drive/laid.iso" -d "$work/out" -q \
      >/dev/null
    end=$(date +%s%N)
    fusermount3 -u "$work/drive"
    wait
    diff -r "$work/laid/source" "$work/out/Kelvora" >/dev/null || echo "  the $order extraction differs!"
    awk -v o="$order" -v s="$start" -v e="$end" '
      NR > 1 && $2 != end { n++ } { end = $2 + $3 }
      END { printf "%-16s %7.3f s  %5d reads, %5d seeks\n", o " order", (e-s)/1e9, NR, n }' \
      "$work/reads.log"
  done
  rm -rf "$work/laid" "$work/laid.iso" "$work/out"
}

if [ "$cases" = order ]; then
  echo "1,000 files of 20 KB laid against the catalogue, 5 ms a seek, one run each:"
  order_case
  exit 0
fi

if [ "$cases" = image ]; then
  echo "The CD of one file of $size_mib MiB as an ISO image and as a folder, best of five rounds:"
  image_case
  exit 0
fi

echo "One file of $size_mib MiB, page cache warm, best of five:"
best_of "kelvora extract" "$kelvora" extract "$work/cd" -d "$work/out" -q
best_of "cp" cp "$work/cd/KELVORA1.DAT" "$work/out/big.bin"
# cp copies inside the kernel (copy_file_range); dd with 1 MiB blocks does
# what any deciphering copy must do: read into memory and write back.
best_of "dd bs=1M" dd if="$work/cd/KELVORA1.DAT" of="$work/out/big.bin" bs=1M
best_of "7z x" "$sevenzip" x -y -o"$work/out" "$work/big.7z"
awk -v k="${result[kelvora extract]}" -v c="${result[cp]}" -v d="${result[dd bs=1M]}" \
  -v z="${result[7z x]}" 'BEGIN{
  printf "kelvora / cp = %.2f (target <= 1.15); kelvora / dd = %.2f; kelvora / 7z = %.2f (target < 1.00)\n", k/c, k/d, k/z }'

echo
echo "The same file on a plain CD, best of five:"
best_of "kelvora plain" "$kelvora" extract "$work/plain" -d "$work/out" -q
best_of "cp plain" cp "$work/plain/KELVORA1.DAT" "$work/out/big.bin"
awk -v k="${result[kelvora plain]}" -v c="${result[cp plain]}" 'BEGIN{
  printf "kelvora / cp = %.2f (target <= 1.05)\n", k/c }'

echo
echo "The same CDs as ISO images and as folders, best of five rounds:"
image_case

echo
rm -rf "$work/src" "$work/cd" "$work/plain" "$work/big.7z"
python3 - "$work/small" "$small_files" <<'PY'
import os, random, sys
root, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(7)
for i in range(count):
    folder = os.path.join(root, "d%02d" % (i % 20), "f%04d" % (i % 2000))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "file%05d.bin" % i), "wb") as f:
        f.write(rng.randbytes(rng.randint(100, 8192)))
PY
small_mib=$(du -sm --apparent-size "$work/small" | cut -f1)
"$kelvora" build "$work/small" -o "$work/smallcd" --content-key bench-key >/dev/null 2>&1
tar cf "$work/small.tar" -C "$work" small
cat "$work"/smallcd/*.DAT "$work/small.tar" >/dev/null
# Making 30,000 files costs the file system far more than copying their
# bytes, and what it costs drifts with what the disk did just before: the
# three commands take turns, five rounds, and each keeps its best.
echo "$small_files files of 100 B to 8 KiB in 2,000 folders ($small_mib MiB), best of five rounds:"
small_command() {
  case $1 in
    "kelvora small") run=("$kelvora" extract "$work/smallcd" -d "$work/out" -q) ;;
    "cp -r") run=(cp -r "$work/small" "$work/out/small") ;;
    "tar x") run=(tar xf "$work/small.tar" -C "$work/out") ;;
  esac
}
take_turns "$small_mib" small_command "kelvora small" "cp -r" "tar x"
awk -v k="${result[kelvora small]}" -v c="${result[cp -r]}" -v t="${result[tar x]}" 'BEGIN{
  printf "kelvora / cp -r = %.2f (target <= 1.00); kelvora / tar x = %.2f\n", k/c, k/t }'

echo
echo "1,000 files of 20 KB laid against the catalogue, 5 ms a seek, one run each:"
order_case
