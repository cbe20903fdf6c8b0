#!/usr/bin/env bash
# A damaged disc in a slow drive, read by the tool: the disc is an image or
# a CD folder served by tests/support/faulty_fs.c, whose chosen sectors fail
# always or for their first tries, which logs every read and can charge for
# seeks.  Rows: persistent and flaky sectors (intact files exact, flaky ones
# after retries, the damaged file absent with its ranges named, the user's
# earlier file kept), --salvage (zeros exactly in the hole), a CD folder,
# test's list, a bad sector in the catalogue, 60 scattered bad sectors in
# bounded time, a real ddrescue copy with its mapfile, the order of the
# reads (seeks counted), a loop device, and mount over the damaged disc.
#
#   bash tests/damaged_disc_e2e.sh KELVORA FAULTY_FS MAKE_LAID_CD
#
# Every file system and every run of the tool is under a timeout, and every
# mount point and loop device is released on the way out.  Exits 77
# (skipped) where this system cannot mount FUSE.
set -euo pipefail
kelvora=$1
faulty_fs=$2
make_laid_cd=$3

if ! { exec 9<>/dev/fuse; } 2>/dev/null; then
  echo "SKIPPED: /dev/fuse cannot be opened here (install fuse3, load the fuse module)"
  exit 77
fi
exec 9>&-
command -v xorriso >/dev/null || { echo "FAIL: xorriso is not installed"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/kelvora-damaged-test.XXXXXX")
mounts=()
loops=()
cleanup() {
  local m l
  for m in "${mounts[@]}"; do fusermount3 -u -z "$m" 2>/dev/null || true; done
  for l in "${loops[@]}"; do losetup -d "$l" 2>/dev/null || true; done
  wait 2>/dev/null || true
  [ -n "${KEEP_WORK:-}" ] && echo "kept $work" || rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }
check() { if eval "$2"; then pass "$1"; else fail "$1"; fi; }

# serve NAME SOURCE ARGS...: serves SOURCE through faulty_fs at
# $work/NAME (ARGS: --bad, --log, --seek-ms) and waits until it is there.
serve() {
  local name=$1 source=$2; shift 2
  local dir=$work/$name
  mkdir -p "$dir"
  mounts+=("$dir")
  timeout 300 "$faulty_fs" "$source" "$dir" "$@" 2>"$work/$name.fs.log" &
  for _ in $(seq 100); do
    grep -qs " $dir fuse" /proc/self/mounts && return 0
    sleep 0.1
  done
  cat "$work/$name.fs.log"
  fail "$name: faulty_fs did not mount"
  return 1
}
unserve() { fusermount3 -u "$work/$1" 2>/dev/null || fusermount3 -u -z "$work/$1"; }

# tool NAME ARGS...: runs kelvora under a timeout; stdout, stderr and the
# exit code in $work/NAME.{out,err,rc}.
tool() {
  local name=$1; shift
  local rc=0
  timeout 120 "$kelvora" "$@" >"$work/$name.out" 2>"$work/$name.err" || rc=$?
  echo "$rc" >"$work/$name.rc"
}
rc() { cat "$work/$1.rc"; }

# The CD: five files of odd sizes and one in a folder, as an image and a
# folder.
src=$work/src
mkdir -p "$src/Docs"
for i in 1 2 3 4 5; do head -c $((100000 * i + 123)) /dev/urandom >"$src/f$i.bin"; done
head -c 5000 /dev/urandom >"$src/Docs/small.txt"
"$kelvora" build "$src" -o "$work/cd" --iso "$work/disc.iso" >/dev/null
image_dir=$work/image
mkdir -p "$image_dir"
mv "$work/disc.iso" "$image_dir/disc.iso"
image=$image_dir/disc.iso

# Where things lie: the data file's first sector in the image, and each
# file's offset in the data file.
dat_lba=$(xorriso -indev "$image" -find /KELVORA1.DAT -exec report_lba -- 2>/dev/null |
  sed -n 's/^File data lba: *0 *, *\([0-9]*\) *,.*/\1/p')
viewer_lba=$(xorriso -indev "$image" -find /viewer.exe -exec report_lba -- 2>/dev/null |
  sed -n 's/^File data lba: *0 *, *\([0-9]*\) *,.*/\1/p')
"$kelvora" list --json "$image" >"$work/list.json"
offset_of() {  # offset_of NAME: the file's offset in the data file
  python3 -c 'import json,sys
for e in json.load(open(sys.argv[1]))["entries"]:
    if e["name"] == sys.argv[2]: print(e["data_offset"])' "$work/list.json" "$1"
}
# hole SECTOR-IN-DATA-FILE NAME: the bytes of the file in that sector, as
# the tool names them ("first-last").
hole() {
  python3 -c 'import json,sys
s=int(sys.argv[2])*2048
for e in json.load(open(sys.argv[1]))["entries"]:
    if e["name"] == sys.argv[3]:
        lo=max(s,e["data_offset"]); hi=min(s+2048,e["data_offset"]+e["size"])
        print("%d-%d" % (lo-e["data_offset"], hi-1-e["data_offset"]))' "$work/list.json" "$1" "$2"
}
f2_offset=$(offset_of f2.bin)
f3_offset=$(offset_of f3.bin)
bad=$((f2_offset / 2048 + 10))  # a sector inside f2.bin (data file's sectors)
flaky=$((f3_offset / 2048 + 5))  # one inside f3.bin
f2_hole=$(hole "$bad" f2.bin)

# --- persistent and flaky sectors, an image ----------------------------
serve img "$image" --bad "disc.iso:$((dat_lba + bad))" --bad "disc.iso:$((dat_lba + flaky)):3"
out=$work/out-image
mkdir -p "$out/Kelvora"
echo "the user's earlier f2" >"$out/Kelvora/f2.bin"
tool image extract "$work/img/disc.iso" -d "$out" -q
check "image: exit 1 with a damaged file" '[ "$(rc image)" = 1 ]'
check "image: intact files exact" 'cmp -s "$src/f1.bin" "$out/Kelvora/f1.bin" && cmp -s "$src/f4.bin" "$out/Kelvora/f4.bin" && cmp -s "$src/f5.bin" "$out/Kelvora/f5.bin" && cmp -s "$src/Docs/small.txt" "$out/Kelvora/Docs/small.txt"'
check "image: a sector that fails three times reads on a retry, its file exact" 'cmp -s "$src/f3.bin" "$out/Kelvora/f3.bin"'
check "image: the damaged file is not written, the earlier file stays" '[ "$(cat "$out/Kelvora/f2.bin")" = "the user'"'"'s earlier f2" ]'
check "image: stderr names the damaged file with its bytes ($f2_hole)" 'grep -qF "[Kelvora/f2.bin] whole: bytes $f2_hole of it are unreadable; it was not written." "$work/image.err"'
check "image: the closing report lists it" 'grep -qF "  Kelvora/f2.bin: $f2_hole (not written)" "$work/image.out"'
check "image: no part file left" '[ -z "$(find "$out" -name ".kelvora-*")" ]'

# --- --salvage ----------------------------------------------------------
tool salvage extract "$work/img/disc.iso" -d "$out" -q --salvage
check "salvage: exit 1, the file named with its bytes" '[ "$(rc salvage)" = 1 ] && grep -qF "  Kelvora/f2.bin: $f2_hole (written with zeros there)" "$work/salvage.out"'
check "salvage: full length, zeros exactly in the hole, the rest exact" 'python3 -c "
import sys
a=open(sys.argv[1],\"rb\").read(); b=open(sys.argv[2],\"rb\").read(); lo,hi=map(int,sys.argv[3].split(\"-\"))
sys.exit(not (len(a)==len(b) and a[:lo]==b[:lo] and a[hi+1:]==b[hi+1:] and a[lo:hi+1]==bytes(hi+1-lo)))
" "$out/Kelvora/f2.bin" "$src/f2.bin" "$f2_hole"'

# --- no retries: the flaky sector stays unread --------------------------
unserve img
serve img "$image" --bad "disc.iso:$((dat_lba + flaky)):3"
tool noretry test "$work/img/disc.iso" --retries 0
check "--retries 0: the same sector stays unread, its file damaged" '[ "$(rc noretry)" = 1 ] && grep -qF "Kelvora/f3.bin: $(hole "$flaky" f3.bin)" "$work/noretry.out"'
unserve img

# --- test lists damaged files and counts them ---------------------------
serve img "$image" --bad "disc.iso:$((dat_lba + bad))"
tool test test "$work/img/disc.iso"
check "test: exit 1, the damaged file listed with its bytes, counted" '[ "$(rc test)" = 1 ] && grep -qF "  Kelvora/f2.bin: $f2_hole" "$work/test.out" && grep -qE "^6 files checked.*; 1 fault; 1 damaged\.$" "$work/test.out"'

# --- test reports as in the catalogue's order: the names refused while
# the plan is made first (CON.txt), then what the reading found (A.bin) --
mkdir -p "$work/con/src" "$work/con/img"
head -c 50000 /dev/urandom >"$work/con/src/A.bin"
echo hi >"$work/con/src/CON.txt"
"$kelvora" build "$work/con/src" -o "$work/con/cd" --iso "$work/con/img/disc.iso" >/dev/null 2>&1
con_lba=$(xorriso -indev "$work/con/img/disc.iso" -find /KELVORA1.DAT -exec report_lba -- 2>/dev/null |
  sed -n 's/^File data lba: *0 *, *\([0-9]*\) *,.*/\1/p')
serve confs "$work/con/img/disc.iso" --bad "disc.iso:$((con_lba + 6))"
tool con-test test "$work/confs/disc.iso"
unserve confs
check "test: its reports in the catalogue's order" '[ "$(rc con-test)" = 1 ] && head -1 "$work/con-test.err" | grep -q "Cannot export \[CON.txt\]" && sed -n 2p "$work/con-test.err" | grep -q "Cannot read \[A.bin\] whole"'

# --- mount over the damaged disc: EIO only for the bad range ------------
unserve img
serve img "$image" --bad "disc.iso:$((dat_lba + bad))" --bad "disc.iso:$((dat_lba + flaky)):3"
mp=$work/mounted
mkdir -p "$mp"
mounts+=("$mp")
if timeout 60 "$kelvora" mount "$work/img/disc.iso" "$mp" 2>"$work/mount.err"; then
  check "mount: an intact file reads exact, one with a flaky sector after retries" 'timeout 30 cmp -s "$src/f1.bin" "$mp/Kelvora/f1.bin" && timeout 30 cmp -s "$src/f3.bin" "$mp/Kelvora/f3.bin"'
  check "mount: the damaged file fails with an I/O error" '! timeout 30 cat "$mp/Kelvora/f2.bin" >/dev/null 2>"$work/cat.err" && grep -q "Input/output error" "$work/cat.err"'
  check "mount: its bytes before the bad sector read exact" 'timeout 30 cmp -s <(head -c 16384 "$mp/Kelvora/f2.bin") <(head -c 16384 "$src/f2.bin")'
  fusermount3 -u "$mp" || fusermount3 -u -z "$mp"
else
  fail "mount: the damaged disc was not mounted: $(cat "$work/mount.err")"
fi
unserve img

# --- a CD folder, the read errors from its data file --------------------
serve folder "$work/cd" --bad "KELVORA1.DAT:$bad"
tool folder extract "$work/folder" -d "$work/out-folder" -q
check "folder: exit 1, the damaged file named with the same bytes" '[ "$(rc folder)" = 1 ] && grep -qF "  Kelvora/f2.bin: $f2_hole (not written)" "$work/folder.out" && [ ! -e "$work/out-folder/Kelvora/f2.bin" ]'
check "folder: intact files exact" 'cmp -s "$src/f3.bin" "$work/out-folder/Kelvora/f3.bin" && cmp -s "$src/f5.bin" "$work/out-folder/Kelvora/f5.bin"'
unserve folder

# --- a bad sector in the catalogue --------------------------------------
serve img "$image" --bad "disc.iso:$viewer_lba-$((viewer_lba + 2))"
tool catalogue list "$work/img/disc.iso"
check "catalogue: a bad sector in the viewer file is exit 3" '[ "$(rc catalogue)" = 3 ]'
unserve img

# --- 60 scattered bad sectors: bounded time -----------------------------
scattered=()
for i in $(seq 0 59); do scattered+=(--bad "disc.iso:$((dat_lba + 3 + i * 12))"); done
serve img "$image" "${scattered[@]}"
start=$(date +%s%N)
tool many extract "$work/img/disc.iso" -d "$work/out-many" -q --salvage
ms=$((($(date +%s%N) - start) / 1000000))
echo "   60 bad sectors, 3 retries each: $ms ms"
check "60 bad sectors: done in bounded time, every damaged file named" '[ "$(rc many)" = 1 ] && [ "$ms" -lt 60000 ] && grep -q "files were not read whole" "$work/many.out"'

# --- a real ddrescue copy and its mapfile --------------------------------
if command -v ddrescue >/dev/null; then
  unserve img
  serve img "$image" --bad "disc.iso:$((dat_lba + bad))"
  timeout 120 ddrescue -q -b 2048 "$work/img/disc.iso" "$work/copy.iso" "$work/copy.map" ||
    true  # ddrescue says the sector it could not read
  unserve img
  tool nomap extract "$work/copy.iso" -d "$work/out-nomap" -q
  check "ddrescue: without the map its zeros pass as data (exit 0, f2 differs)" '[ "$(rc nomap)" = 0 ] && ! cmp -s "$src/f2.bin" "$work/out-nomap/Kelvora/f2.bin"'
  tool map extract "$work/copy.iso" --map "$work/copy.map" -d "$work/out-map" -q
  check "ddrescue: with the map the file is damaged with the same bytes, the rest exact" '[ "$(rc map)" = 1 ] && grep -qF "  Kelvora/f2.bin: $f2_hole (not written)" "$work/map.out" && cmp -s "$src/f3.bin" "$work/out-map/Kelvora/f3.bin"'
  tool maptest test "$work/copy.iso" --map "$work/copy.map"
  check "ddrescue: test with the map counts it" '[ "$(rc maptest)" = 1 ] && grep -q "1 damaged" "$work/maptest.out"'
  mp=$work/mounted-map
  mkdir -p "$mp"
  mounts+=("$mp")
  if timeout 60 "$kelvora" mount "$work/copy.iso" "$mp" --map "$work/copy.map" 2>"$work/mount-map.err"; then
    check "ddrescue: mounted with the map, a hole fails with an I/O error, the rest reads" '! timeout 30 cat "$mp/Kelvora/f2.bin" >/dev/null 2>&1 && timeout 30 cmp -s "$src/f3.bin" "$mp/Kelvora/f3.bin"'
    fusermount3 -u "$mp" || fusermount3 -u -z "$mp"
  else
    fail "ddrescue: the copy was not mounted with its map: $(cat "$work/mount-map.err")"
  fi
  # One more block past the image's end: the map of a larger disc.
  { cat "$work/copy.map"; printf '0x%X  0x800  +\n' "$(stat -c %s "$work/copy.iso")"; } >"$work/wrong.map"
  tool wrongmap list "$work/copy.iso" --map "$work/wrong.map"
  check "ddrescue: a mapfile of another extent is refused" '[ "$(rc wrongmap)" = 2 ] && grep -q "does not describe the image" "$work/wrongmap.err"'
else
  fail "ddrescue is not installed (apt install gddrescue)"
fi

# --- the order of the reads ----------------------------------------------
"$make_laid_cd" "$work/laid" 300 3000 3
xorriso -as mkisofs -quiet -R -J -o "$work/laid.iso" "$work/laid/cd" 2>/dev/null
seeks() {  # seeks LOG: reads that do not start where the one before ended
  awk 'NR > 1 && $2 != end { n++ } { end = $2 + $3 } END { print n + 0 " of " NR }' "$1"
}
for order in catalogue disc; do
  serve laidfs "$work/laid.iso" --log "$work/$order.reads"
  KELVORA_READ_ORDER=$order tool "order-$order" extract "$work/laidfs/laid.iso" -d "$work/out-$order" -q
  unserve laidfs
  echo "   $order order: $(seeks "$work/$order.reads") reads seek"
done
check "read order: the same tree either way, exact" 'diff -r "$work/laid/source" "$work/out-disc/Kelvora" >/dev/null && diff -r "$work/out-catalogue" "$work/out-disc" >/dev/null'
check "read order: in disc order at most 20 seeks (catalogue order: about one per file)" '[ "$(seeks "$work/disc.reads" | cut -d" " -f1)" -le 20 ] && [ "$(seeks "$work/catalogue.reads" | cut -d" " -f1)" -ge 250 ]'

# Reports come in the catalogue's order whatever the order of the reads:
# the first file of the catalogue lies last on the disc, the last first.
"$kelvora" list --json "$work/laid.iso" >"$work/laid.json"
laid_lba=$(xorriso -indev "$work/laid.iso" -find /KELVORA1.DAT -exec report_lba -- 2>/dev/null |
  sed -n 's/^File data lba: *0 *, *\([0-9]*\) *,.*/\1/p')
laid_sector() {  # laid_sector NAME: the image sector of the file's first byte
  python3 -c 'import json,sys
for e in json.load(open(sys.argv[1]))["entries"]:
    if e["name"] == sys.argv[2]: print(int(sys.argv[3]) + e["data_offset"] // 2048)' \
    "$work/laid.json" "$1" "$laid_lba"
}
for order in catalogue disc; do
  serve laidfs "$work/laid.iso" --bad "laid.iso:$(laid_sector f0.bin)" \
    --bad "laid.iso:$(laid_sector f299.bin)" --bad "laid.iso:$(laid_sector f150.bin)"
  KELVORA_READ_ORDER=$order tool "reports-$order" extract "$work/laidfs/laid.iso" \
    -d "$work/out-reports-$order" -q
  unserve laidfs
done
check "read order: the same reports in the same order either way" '[ "$(rc reports-disc)" = 1 ] && [ "$(grep -c "unreadable" "$work/reports-disc.err")" -ge 3 ] && cmp -s "$work/reports-catalogue.err" "$work/reports-disc.err" && cmp -s "$work/reports-catalogue.out" <(sed "s|out-reports-disc|out-reports-catalogue|" "$work/reports-disc.out")'

# --- a loop device over the image ---------------------------------------
if loop=$(losetup -r -f --show "$image" 2>/dev/null); then
  loops+=("$loop")
  tool loop-list list "$loop"
  tool image-list list "$image"
  check "loop device: listed as the image" '[ "$(rc loop-list)" = 0 ] && cmp -s "$work/loop-list.out" "$work/image-list.out"'
  tool loop-extract extract "$loop" -d "$work/out-loop" -q
  check "loop device: extracted bytes equal the source" '[ "$(rc loop-extract)" = 0 ] && diff -r "$src" "$work/out-loop/Kelvora" >/dev/null'
  losetup -d "$loop"
else
  echo "SKIPPED (loop device): losetup cannot attach a loop device here"
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "all passed"
