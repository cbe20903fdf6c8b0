#!/usr/bin/env bash
# The layer checks catch what they are for, on small made-up folders:
# configuring stops at a forward declaration of a type of a folder above
# (whichever folder is configured first), and scripts/check_layer_symbols.sh
# fails on a library with an undefined symbol that only a library it may
# not use defines, naming both; the allowed direction passes.
#
#   tests/layer_checks_test.sh CMAKE CXX AR NM
# shellcheck disable=SC2317  # the helpers run through check and fails
set -euo pipefail
cmake=$1 cxx=$2 ar=$3 nm=$4
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
check() {
  local what=$1
  shift
  if "$@"; then echo "ok:   $what"; else echo "FAIL: $what"; fail=1; fi
}
fails() { ! "$@"; }
# says LOG TEXT: the log holds the text, however configure wrapped its lines.
says() { tr '\n' ' ' <"$1" | tr -s ' ' | grep -qF "$2"; }

# configure NAME ORDER FILE=TEXT...: a project of the folders low and high
# (high may use low), registered in ORDER, with the files given; its
# configure output is in $work/NAME.log, and it returns configure's status.
configure() {
  local name=$1 order=$2 file
  shift 2
  local project=$work/$name
  mkdir -p "$project/low" "$project/high"
  for file in "$@"; do printf '%b\n' "${file#*=}" >"$project/${file%%=*}"; done
  {
    echo 'cmake_minimum_required(VERSION 3.25)'
    echo 'project(layers NONE)'
    echo "include($root/cmake/layers.cmake)"
    for folder in $order; do
      if [ "$folder" = high ]; then echo 'kelvora_layer(high MAY_USE low)'; else echo 'kelvora_layer(low)'; fi
    done
  } >"$project/CMakeLists.txt"
  "$cmake" -S "$project" -B "$project/build" >"$work/$name.log" 2>&1
}

upward="low/globals.h declares Thing, a type of high, which low may not use"
check "a forward declaration of a folder above stops configuring" \
  fails configure up "low high" "low/globals.h=struct Thing;" "high/thing.h=struct Thing {\n  int X;\n};"
check "  and says where and what" says "$work/up.log" "$upward"
check "  also when the folder above is configured first" \
  fails configure up-later "high low" "low/globals.h=struct Thing;" "high/thing.h=struct Thing : Base {"
check "  and says where and what" says "$work/up-later.log" "$upward"
check "a forward declaration of a folder below is allowed" \
  configure down "low high" "high/uses.h=struct Low;" "low/low.h=struct Low {"
check "a nested declaration names no folder's type" \
  configure nested "low high" "low/pimpl.h=class Directory {\n  struct Handle;\n};" \
  "high/handle.h=struct Handle {"
check "a type the folder defines itself may be declared" \
  configure own "low high" "low/a.h=struct Both;" "low/b.h=struct Both {" "high/c.h=struct Both {"

# symbols NAME TABLE SOURCE...: compiles each SOURCE (LIBRARY:CODE) into
# its own library in $work/NAME, writes the table of libraries (BUILD
# standing for that folder), and runs the symbol check there; its output is
# in $work/NAME.log.
symbols() {
  local name=$1 table=$2 source
  shift 2
  local build=$work/$name
  mkdir -p "$build"
  for source in "$@"; do
    local library=${source%%:*}
    printf 'namespace kelvora {\n%s\n}\n' "${source#*:}" >"$build/$library.cpp"
    "$cxx" -c "$build/$library.cpp" -o "$build/$library.o"
    "$ar" rcs "$build/lib$library.a" "$build/$library.o"
  done
  printf '%b\n' "${table//BUILD/$build}" >"$build/layers.txt"
  echo "CMAKE_NM:FILEPATH=$nm" >"$build/CMakeCache.txt"
  bash "$root/scripts/check_layer_symbols.sh" "$build" >"$work/$name.log" 2>&1
}

portable='BUILD/liblow.a|low|portable|\nBUILD/libhigh.a|high|portable|low'
check "a library that uses a value of a folder above fails" \
  fails symbols upward "$portable" "low:extern int HighValue; int low_reads() { return HighValue; }" \
  "high:int HighValue = 1;"
check "  naming the library, the symbol and where it is defined" grep -qF \
  "FAIL: liblow.a (low portable) uses kelvora::HighValue, defined only by libhigh.a (high portable)" \
  "$work/upward.log"
check "a library that uses a folder below passes, and counts it" \
  symbols downward "$portable" "low:int low_value() { return 1; }" \
  "high:int low_value(); int high_reads() { return low_value(); }"
check "  with the count" grep -qF "ok:   libhigh.a (high portable): 1 undefined project symbols" \
  "$work/downward.log"
check "a project symbol that no library defines fails" \
  fails symbols nowhere "$portable" "low:int low_value() { return 1; }" \
  "high:int entry_value(); int high_reads() { return entry_value(); }"
check "  and says so" grep -qF "uses kelvora::entry_value(), defined by no library" "$work/nowhere.log"
check "a portable library that uses a Windows one below fails" \
  fails symbols kinds 'BUILD/liblow.a|low|win32|\nBUILD/libhigh.a|high|portable|low' \
  "low:int low_window() { return 1; }" "high:int low_window(); int h() { return low_window(); }"

[ $fail -eq 0 ] && echo "layer checks: all cases caught"
exit $fail
