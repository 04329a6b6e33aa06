# shellcheck shell=bash
# Sourced first by a test that hosts a game: a hosting game announces itself
# on the local network, and a test's announcements must never leave the
# machine. The script runs itself again in a network namespace of its own
# where loopback is the only network; where none can be made it skips
# (exit 77), and run anywhere else it fails.
#
#   source private_net.sh "$0" "$@"

if [ -z "${WEXA_OUTER_NET:-}" ]; then
  if [ "$(id -u)" != 0 ] || ! command -v unshare >/dev/null || ! command -v ip >/dev/null; then
    echo "SKIP: no network namespace of its own can be made here (needs root, unshare and ip)"
    exit 77
  fi
  WEXA_OUTER_NET=$(readlink /proc/self/ns/net)
  export WEXA_OUTER_NET
  # shellcheck disable=SC2016
  exec unshare -n -- bash -c 'ip link set lo up && exec bash "$@"' bash "$@"
fi
if [ "$(readlink /proc/self/ns/net)" = "$WEXA_OUTER_NET" ] || ip -o link | grep -qv ': lo:'; then
  echo "FAIL: a hosting test outside a private network namespace (only loopback may be there)"
  ip -o link | cut -d: -f2
  exit 1
fi
