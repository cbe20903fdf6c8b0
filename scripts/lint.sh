#!/usr/bin/env bash
# The style checks of the test command; any finding fails it.
#   - clang-format (.clang-format): every C++ file as the formatter writes it;
#   - clang-tidy (.clang-tidy, tests/.clang-tidy): the naming rules, on every
#     translation unit of the native build and the Windows files of the
#     i686 build;
#   - eslint (web/eslint.config.mjs) over the web page's script;
#   - shellcheck at warning level over every shell script.
#
#   bash scripts/lint.sh            all four
#   bash scripts/lint.sh --fix      rewrites the C++ files with clang-format first
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/common.sh
ensure_packages clang-format clang-tidy shellcheck cmake g++ g++-mingw-w64-i686 libgtest-dev \
  libgmock-dev libbenchmark-dev libcli11-dev libfuse3-dev pkg-config

failed=0
finding() { echo "FAIL: $*"; failed=1; }

mapfile -t cxx < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = --fix ]; then clang-format -i "${cxx[@]}"; fi

echo "== clang-format: ${#cxx[@]} files"
mapfile -t unformatted < <(for f in "${cxx[@]}"; do clang-format "$f" | cmp -s - "$f" || echo "$f"; done)
if [ ${#unformatted[@]} -gt 0 ]; then
  printf '  %s\n' "${unformatted[@]}"
  finding "clang-format would change these files (bash scripts/lint.sh --fix)"
fi

echo "== clang-tidy: naming"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --preset native -B "$work/native" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
cmake --preset mingw-i686 -B "$work/mingw" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
# Each translation unit of the project, and the headers it includes (the
# configuration's HeaderFilterRegex), once per build.
units() {
  python3 - "$1" "$PWD" "$2" <<'PY'
import json, sys
database, top, pattern = sys.argv[1], sys.argv[2] + "/", sys.argv[3]
files = sorted({e["file"] for e in json.load(open(database))})
print("\n".join(f for f in files if f.startswith(top) and pattern in f))
PY
}
mingw=/usr/lib/gcc/i686-w64-mingw32/12-posix
tidy_native() { clang-tidy -p "$work/native" --quiet "$@"; }
tidy_mingw() {
  clang-tidy -p "$work/mingw" --quiet --extra-arg=--target=i686-w64-mingw32 \
    --extra-arg=-nostdinc++ --extra-arg=-isystem"$mingw"/include/c++ \
    --extra-arg=-isystem"$mingw"/include/c++/i686-w64-mingw32 \
    --extra-arg=-isystem"$mingw"/include/c++/backward "$@"
}
export -f tidy_native tidy_mingw
export work mingw
{
  units "$work/native/compile_commands.json" / | xargs -P "$(build_jobs)" -n 4 \
    bash -c 'tidy_native "$@"' tidy
  units "$work/mingw/compile_commands.json" _win32 | xargs -P "$(build_jobs)" -n 4 \
    bash -c 'tidy_mingw "$@"' tidy
} 2>/dev/null | grep -E '(error|warning): ' | sort -u > "$work/tidy.txt" || true
if [ -s "$work/tidy.txt" ]; then
  cat "$work/tidy.txt"
  finding "clang-tidy: $(wc -l < "$work/tidy.txt") names break the naming rules"
fi

echo "== eslint: web/src"
bash scripts/web.sh deps
(cd web && timeout 120 npx eslint src) || finding "eslint"

echo "== shellcheck"
mapfile -t scripts < <(git ls-files | while read -r f; do
  [ -f "$f" ] && head -c 64 "$f" | head -n 1 | grep -qE '^#!.*\b(ba)?sh\b' && echo "$f"
  case $f in *.sh) echo "$f" ;; esac
done | sort -u)
shellcheck -S warning "${scripts[@]}" || finding "shellcheck"

[ "$failed" = 0 ] && echo "== Style: clean"
exit "$failed"
