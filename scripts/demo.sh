#!/usr/bin/env bash
# The main job on the bundled sample CD (examples/sample-cd), in two parts:
#
#  1. the kelvora tool: builds it, writes the sample CD with it and reads it
#     back (info, list, extract, test), checking every extracted file
#     against its source.  Seconds once the tool is built.
#  2. the web page and the Windows viewer on that same CD: builds the page
#     and puts it on the CD, builds the 32-bit viewer, writes the CD around
#     it and starts it under Wine: on the user's display when there is one,
#     else on a private virtual display, where a driver answers the password
#     and licence dialogs and screenshots are saved.  This part installs
#     Wine, MinGW-w64, Emscripten and the page's npm packages first.
#
# What is missing is installed with apt-get, which waits for another
# install that holds apt's lock rather than failing.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/common.sh

cat <<'EOF'
Kelvora demo on the bundled sample CD, in two parts:
  1. The kelvora tool writes the sample CD and reads it back: a minute or
     two the first time (installs cmake, g++ and CLI11 if missing, builds
     the tool), seconds after that.
  2. The web page and the Windows viewer on that CD: about 15 to 20 minutes
     on a fresh machine, which first installs Wine (32- and 64-bit),
     MinGW-w64, Emscripten, Xvfb, ImageMagick and Wine's own fonts from
     Debian, and the web page's 111 npm packages (pinned in
     web/package-lock.json); a few minutes once they are there.
  Ctrl-C during part 2 keeps what part 1 wrote.
EOF

sample=examples/sample-cd
password=$sample/password.txt
cd_dir=build/sample-cd
out_dir=build/sample-out
step() { echo; echo "\$ $*"; "$@"; }
# The sample CD as the README describes it; the first argument is its
# folder, the rest are added.
build_sample() {
  local folder=$1; shift
  "$kelvora" build "$sample/files" -o "$folder" \
    --password-file "$password" --licence "$sample/licence.txt" \
    --text-file "$sample/screen.txt" --text-pos centred --shadow '#202020' "$@"
}

echo
echo "== 1. The kelvora tool on the sample CD"
ensure_packages cmake make g++ libcli11-dev python3
cmake --preset cli >/dev/null
cmake --build --preset cli -j"$(build_jobs)" --target kelvora >/dev/null
kelvora=build/cli/cli/kelvora
rm -rf "$cd_dir" "$out_dir"
# No Windows viewer is built yet: the CD gets an empty program image, which
# the tool and the web page read as any other (part 2 builds the viewer).
echo
echo "\$ $kelvora build $sample/files -o $cd_dir --password-file $password ..."
build_sample "$cd_dir"
step "$kelvora" info "$cd_dir" --password-file "$password"
step "$kelvora" list "$cd_dir" --password-file "$password"
step "$kelvora" extract "$cd_dir" -d "$out_dir" -q --password-file "$password"
step "$kelvora" test "$cd_dir" --password-file "$password"
echo
diff -r "$sample/files" "$out_dir/Kelvora"
echo "Every extracted file equals its source: $out_dir/Kelvora"
echo "Part 1 done: the sample CD is in $cd_dir (password: $(cat "$password"))."

echo
echo "== 2. The web page and the Windows viewer on the sample CD"
ensure_packages g++-mingw-w64-i686 binutils-mingw-w64-i686 wine wine64 fonts-wine xvfb imagemagick
ensure_wine32
bash scripts/web.sh build
cp build/web/kelvora-viewer.html "$cd_dir/"
echo "The web page is on the sample CD: open $cd_dir/kelvora-viewer.html in a browser and choose $cd_dir."

cmake --preset mingw-i686 >/dev/null
cmake --build --preset mingw-i686 -j"$(build_jobs)" --target viewer viewer_driver >/dev/null
viewer_cd=build/sample-cd-windows
rm -rf "$viewer_cd"
build_sample "$viewer_cd" --stub build/mingw-i686/viewer/viewer.exe \
  --web build/web/kelvora-viewer.html >/dev/null
echo "The sample CD around the Windows viewer: $viewer_cd"

source tests/win32/wine_env.sh
if [ -n "${DISPLAY:-}" ] && [ -z "${CI:-}" ]; then
  # On the user's display, in a private Wine prefix.
  WINE_ENV_DISPLAY=$DISPLAY
  wine_env_start
  trap wine_env_stop EXIT
  export DISPLAY=$WINE_ENV_DISPLAY
  mkdir -p "$WINE_DRIVE_C/cd" && cp "$viewer_cd"/* "$WINE_DRIVE_C/cd/"
  echo "The viewer is open on your display; the password is $(cat "$password")."
  wine 'C:\cd\viewer.exe' || true
else
  # A private virtual display: the driver types the password, accepts the
  # licence, opens the CD's top folder and closes the window, and each of
  # its checkpoints is a screenshot.
  shots=build/sample-screenshots
  rm -rf "$shots"
  wine_env_start
  trap wine_env_stop EXIT
  mkdir -p "$WINE_DRIVE_C/cd" && cp "$viewer_cd"/* "$WINE_DRIVE_C/cd/"
  cp build/mingw-i686/viewer/viewer_driver.exe "$WINE_DRIVE_C/"
  screenshot_watcher "$WINE_DRIVE_C/flags" "$shots"
  wine 'C:\viewer_driver.exe' "$(cat "$password")" 'Kelvora' 'C:\viewer.log' 'C:\flags' \
    'C:\cd\viewer.exe' >/dev/null 2>&1 </dev/null || true
  if grep -q '^exit 0' "$WINE_DRIVE_C/viewer.log" 2>/dev/null; then
    echo "No display here: the viewer ran on a private virtual display."
  else
    echo "The viewer did not end as expected; what the driver saw:"
    tr -d '\r' < "$WINE_DRIVE_C/viewer.log" 2>/dev/null || true
    exit 1
  fi
  echo "Screenshots of the sample CD: $shots/start-screen.png and $shots/main-window.png"
fi
