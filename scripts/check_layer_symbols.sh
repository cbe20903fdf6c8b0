#!/usr/bin/env bash
# Checks what each layer's library links to, after a build: every undefined
# symbol of the project's own (one that a layer's library defines, or any
# in namespace kelvora) must be defined by the library itself or by a
# library of a folder it may use; a portable library may use only portable
# ones.  Configuring writes the table of libraries and folders
# (BUILD_DIR/layers.txt, see cmake/layers.cmake).  Prints each library's
# count of undefined project symbols, and each symbol that breaks the rule.
#
#   scripts/check_layer_symbols.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
table=$build/layers.txt
if [ ! -f "$table" ]; then
  echo "FAIL: $table is missing: configure $1 first"
  exit 1
fi
nm=$(sed -n 's/^CMAKE_NM:FILEPATH=//p' "$build/CMakeCache.txt")
nm=${nm:-nm}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One line per symbol: library number, D (defined) or U (undefined), name.
index=0
while IFS='|' read -r library folder kind uses; do
  if [ ! -f "$library" ]; then
    echo "FAIL: ${library#"$build"/} ($folder) is not built"
    exit 1
  fi
  printf '%s\t%s\t%s\t%s\n' "$index" "${library#"$build"/}" "$folder $kind" "$uses" >>"$work/libraries"
  "$nm" -C -g --defined-only "$library" | sed -n 's/^[0-9a-fA-F]* [A-Za-z] //p' | sort -u |
    sed "s/^/$index\tD\t/" >>"$work/symbols"
  "$nm" -C --undefined-only "$library" | sed -n 's/^ *U //p' | sort -u |
    sed "s/^/$index\tU\t/" >>"$work/symbols"
  index=$((index + 1))
done <"$table"

awk -F'\t' '
  FNR == NR {
    name[$1] = $2; split($3, what, " "); folder[$1] = what[1]; kind[$1] = what[2]
    uses[$1] = " " $4 " "; count = NR; next
  }
  $2 == "D" { own[$1, $3] = 1; defined[$3] = defined[$3] " " $1; next }
  { wanted[++n] = $1; symbol[n] = $3 }
  function may_use(user, provider) {
    if (folder[provider] != folder[user] && index(uses[user], " " folder[provider] " ") == 0)
      return 0
    return kind[user] == "win32" || kind[provider] == "portable"
  }
  END {
    for (i = 1; i <= n; ++i) {
      user = wanted[i]; s = symbol[i]
      if (own[user, s]) continue
      if (defined[s] == "" && s !~ /^((vtable|typeinfo|typeinfo name|VTT|guard variable) for )?kelvora::/)
        continue
      used[user]++
      split(defined[s], providers, " ")
      ok = 0; by = ""
      for (p in providers) {
        if (may_use(user, providers[p])) ok = 1
        by = by (by == "" ? "" : ", ") name[providers[p]] " (" folder[providers[p]] " " kind[providers[p]] ")"
      }
      if (!ok) {
        bad[user]++
        printf "FAIL: %s (%s %s) uses %s, defined %s\n", name[user], folder[user], kind[user], s,
               by == "" ? "by no library of a folder it may use" : "only by " by
      }
    }
    for (l = 0; l < count; ++l)
      printf "%s %s (%s %s): %d undefined project symbols%s\n", bad[l] ? "FAIL:" : "ok:  ", name[l],
             folder[l], kind[l], used[l], bad[l] ? ", " bad[l] " from folders it may not use" : ""
    for (l = 0; l < count; ++l) if (bad[l]) exit 1
  }
' "$work/libraries" "$work/symbols"
