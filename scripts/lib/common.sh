# shellcheck shell=bash
# Shared by the set-up scripts: installs missing Debian packages.

# apt_get ARGS...: apt-get that waits (up to 10 minutes) for another
# package install to finish instead of failing on apt's lock: dpkg's lock
# through DPkg::Lock::Timeout, the package lists' lock (apt-get update) by
# trying again.
apt_get() {
  local sudo=() tries=0 log
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  log=$(mktemp)
  until "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 "$@" 2>"$log"; do
    if ! grep -q 'Could not get lock\|Unable to lock' "$log" || [ $tries -ge 120 ]; then
      cat "$log" >&2; rm -f "$log"; return 1
    fi
    [ $tries -eq 0 ] && echo "== Waiting for another package install to finish (apt's lock is held)"
    tries=$((tries + 1)); sleep "${KELVORA_APT_WAIT_SECONDS:-5}"
  done
  grep -v '^$' "$log" >&2 || true
  rm -f "$log"
}

# ensure_packages PKG...: installs those of the packages that are missing.
ensure_packages() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "== Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt_get update -qq
  apt_get install -y -qq --no-install-recommends "${missing[@]}"
}

build_jobs() { nproc 2>/dev/null || echo 2; }

# ensure_wine32: 32-bit Wine beside the 64-bit one, so that the i686
# programs (the deliverables) run.  The i386 architecture comes first.
ensure_wine32() {
  if dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q 'install ok installed'; then
    return 0
  fi
  echo "== Installing 32-bit Wine"
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${sudo[@]}" dpkg --add-architecture i386
  fi
  apt_get update -qq
  apt_get install -y -qq --no-install-recommends wine32:i386
}

# ensure_locales LOCALE...: generates the UTF-8 locales the code-page tests
# run Wine under (Wine takes its ANSI code page from the Unix locale).
ensure_locales() {
  local missing=() loc
  for loc in "$@"; do
    locale -a 2>/dev/null | grep -qix "${loc/UTF-8/utf8}" || missing+=("$loc")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  for loc in "${missing[@]}"; do
    grep -qx "$loc UTF-8" /etc/locale.gen 2>/dev/null ||
      echo "$loc UTF-8" | "${sudo[@]}" tee -a /etc/locale.gen >/dev/null
  done
  "${sudo[@]}" locale-gen >/dev/null
}
