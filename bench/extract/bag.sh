#!/usr/bin/env bash
# A bag beside a plain extraction, in one run: the CD of one file of
# SIZE_MIB (default 1024) pseudo-random bytes with a content key, page cache
# warm, five rounds taking turns, each keeping its best:
#   kelvora extract            the files alone
#   kelvora extract --bag      the files, their SHA-256 and SHA-512 manifests
#                              (hashed while written) and the tag files
#   --bag, sha256 only         the same with the SHA-256 manifest alone
#   extract + sha256sum        the files, then a second pass that hashes
#                              every file (what an archivist did before)
#   test --hashes sha256       the CD read and hashed, nothing written
# Prints seconds, MiB/s, CPU seconds and peak resident memory of each.
# Target: extract --bag <= 1.3 x extract.
#
#   bash bench/extract/bag.sh [SIZE_MIB]
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib/common.sh
ensure_packages cmake make g++ libcli11-dev time

size_mib=${1:-1024}
cmake --preset cli >/dev/null
cmake --build --preset cli -j"$(build_jobs)" >/dev/null
kelvora=$PWD/build/cli/cli/kelvora

work=$(mktemp -d "${TMPDIR:-/tmp}/kelvora-bag-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src"
head -c $((size_mib * 1048576)) /dev/urandom > "$work/src/big.bin"
"$kelvora" build "$work/src" -o "$work/cd" --content-key bench-key >/dev/null 2>&1
rm -rf "$work/src"
cat "$work/cd/KELVORA1.DAT" >/dev/null

# The second pass of the old way: every extracted file through sha256sum.
cat > "$work/extract-then-hash" <<SCRIPT
#!/usr/bin/env bash
set -e
"$kelvora" extract "$work/cd" -d "$work/out" -q
cd "$work/out" && find . -type f -print0 | xargs -0 sha256sum > "$work/sums"
SCRIPT
chmod +x "$work/extract-then-hash"

command_of() {
  case $1 in
    "extract") run=("$kelvora" extract "$work/cd" -d "$work/out" -q) ;;
    "extract --bag") run=("$kelvora" extract "$work/cd" --bag "$work/out/bag" -q) ;;
    "--bag, sha256 only") run=("$kelvora" extract "$work/cd" --bag "$work/out/bag" -q --manifests sha256) ;;
    "extract + sha256sum") run=("$work/extract-then-hash") ;;
    "test --hashes sha256") run=("$kelvora" test "$work/cd" --hashes sha256) ;;
  esac
}

names=("extract" "extract --bag" "--bag, sha256 only" "extract + sha256sum" "test --hashes sha256")
declare -A best cpu rss
for _ in 1 2 3 4 5; do
  for name in "${names[@]}"; do
    rm -rf "$work/out"; mkdir -p "$work/out"; sync
    command_of "$name"
    start=$(date +%s%N)
    /usr/bin/time -o "$work/time" -f '%M %U %S' "${run[@]}" >/dev/null 2>&1
    end=$(date +%s%N)
    seconds=$(awk -v a="$start" -v b="$end" 'BEGIN{printf "%.3f", (b-a)/1e9}')
    read -r kib user sys < <(tail -1 "$work/time")
    if [ -z "${best[$name]:-}" ] || awk "BEGIN{exit !($seconds < ${best[$name]})}"; then
      best[$name]=$seconds
      cpu[$name]=$(awk -v u="$user" -v s="$sys" 'BEGIN{printf "%.2f", u+s}')
    fi
    [ "$kib" -gt "${rss[$name]:-0}" ] && rss[$name]=$kib
  done
done
echo "One file of $size_mib MiB, page cache warm, best of five rounds (load: $(cut -d' ' -f1-3 /proc/loadavg)):"
for name in "${names[@]}"; do
  awk -v n="$name" -v s="${best[$name]}" -v m="$size_mib" -v c="${cpu[$name]}" -v r="${rss[$name]}" \
    'BEGIN{printf "%-22s %7.3f s %8.0f MiB/s  CPU %6.2f s  peak RSS %6.1f MiB\n", n, s, (s>0?m/s:0), c, r/1024}'
done
awk -v b="${best[extract --bag]}" -v x="${best[extract]}" -v h="${best[extract + sha256sum]}" \
  -v o="${best[--bag, sha256 only]}" 'BEGIN{
  printf "bag / extract = %.2f (target <= 1.30); sha256-only bag / extract = %.2f; bag / (extract + sha256sum) = %.2f\n", b/x, o/x, b/h }'
