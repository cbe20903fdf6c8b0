#!/usr/bin/env bash
# apt_get (scripts/lib/common.sh) against a stand-in apt-get: it waits while
# another install holds apt's lock and then goes on, and fails at once on
# any other error.
#
#   bash tests/apt_wait_test.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin"
# Fails with apt's lock message while $work/locked-times counts down, then
# succeeds; with $work/broken it fails with another message.
cat > "$work/bin/apt-get" <<STUB
#!/usr/bin/env bash
echo "\$*" >> "$work/calls"
if [ -e "$work/broken" ]; then echo "E: Unable to locate package nosuch" >&2; exit 100; fi
n=\$(cat "$work/locked-times" 2>/dev/null || echo 0)
if [ "\$n" -gt 0 ]; then
  echo \$((n - 1)) > "$work/locked-times"
  echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)" >&2
  exit 100
fi
echo "installed"
STUB
chmod +x "$work/bin/apt-get"
export PATH=$work/bin:$PATH KELVORA_APT_WAIT_SECONDS=0
# shellcheck source=scripts/lib/common.sh
source "$root/scripts/lib/common.sh"

fail=0
echo 2 > "$work/locked-times"
if out=$(apt_get update -qq 2>&1) && grep -q "Waiting for another package install" <<<"$out" &&
  [ "$(wc -l < "$work/calls")" = 3 ] && grep -q -- "-o DPkg::Lock::Timeout=600 update" "$work/calls"; then
  echo "ok: apt_get waits while apt's lock is held, then goes on"
else
  echo "FAIL: apt_get with the lock held: $out"; cat "$work/calls"; fail=1
fi

: > "$work/calls"
touch "$work/broken"
if out=$(apt_get install nosuch 2>&1); then
  echo "FAIL: apt_get succeeded on another error"; fail=1
elif grep -q "Unable to locate package nosuch" <<<"$out" && [ "$(wc -l < "$work/calls")" = 1 ]; then
  echo "ok: apt_get fails at once on another error, saying apt's message"
else
  echo "FAIL: apt_get on another error: $out"; fail=1
fi
exit $fail
