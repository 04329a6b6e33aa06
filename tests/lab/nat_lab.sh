#!/usr/bin/env bash
# Two homes, each behind its own router, on a make-believe internet; every
# piece is a network namespace this script makes (nothing named, nothing
# joined to the machine's own networks, gone when its holder process ends).
#
#   home1 10.1.0.2 - gw1 203.0.113.1 -+- internet (bridge) 203.0.113.10 servers
#   home2 10.2.0.2 - gw2 203.0.113.2 -+
#
#   nat_lab.sh up DIR               the five namespaces; their holders' pids go to DIR (needs root)
#   nat_lab.sh nat DIR gw1|gw2 KIND what the router does with UDP, KIND one of:
#       cone       keeps the port and one mapping for every destination, lets in
#                  only answers to what went out (as most home routers)
#       symmetric  a fresh random port for every destination (mobile networks,
#                  carrier-grade NAT): punching a hole alone cannot work
#       fullcone   keeps the port and lets anyone in on a port that went out
#       blocked    no UDP leaves at all, only TCP (a strict office network)
#   nat_lab.sh delay DIR home1|home2 MS  the home's link to its router holds every
#                  frame MS each way (two vde switches and a wire between them)
#   nat_lab.sh in DIR NAME CMD...   runs CMD in namespace NAME (internet, gw1, gw2, home1, home2)
#   nat_lab.sh down DIR             ends the holders, and with them the namespaces
#
# Each router drops whatever reaches it from the internet that answers
# nothing: without that, a peer's datagram that comes before ours goes out
# leaves a connection entry on the router that moves our mapping to another
# port, and a cone router looks symmetric.
set -euo pipefail
cmd=${1:-}
dir=${2:-}
usage() { sed -n '8,20p' "$0" >&2; exit 2; }
[[ -n $cmd && -n $dir ]] || usage
names=(internet gw1 gw2 home1 home2)
inside() {
  local name=$1
  shift
  nsenter --net="/proc/$(cat "$dir/$name.pid")/ns/net" "$@"
}

up() {
  mkdir -p "$dir"
  local name
  for name in "${names[@]}"; do
    # The holder ends on `down`, or after an hour should nobody call it.
    setsid unshare --net sleep 3600 </dev/null >/dev/null 2>&1 &
    echo $! >"$dir/$name.pid"
  done
  for name in "${names[@]}"; do
    until [[ "$(readlink "/proc/$(cat "$dir/$name.pid")/ns/net")" != "$(readlink /proc/self/ns/net)" ]]; do :; done
    inside "$name" ip link set lo up
  done
  inside internet ip link add street type bridge
  inside internet ip addr add 203.0.113.10/24 dev street
  inside internet ip link set street up
  local n
  for n in 1 2; do
    inside internet ip link add "to-gw$n" type veth peer name wan netns "/proc/$(cat "$dir/gw$n.pid")/ns/net"
    inside internet ip link set "to-gw$n" master street up
    inside "home$n" ip link add eth0 type veth peer name lan netns "/proc/$(cat "$dir/gw$n.pid")/ns/net"
    inside "gw$n" ip addr add "203.0.113.$n/24" dev wan
    inside "gw$n" ip link set wan up
    inside "gw$n" sysctl -qw net.ipv4.ip_forward=1
    cable "$n"
    nat gw$n cone
  done
}

# cable N: the addresses at both ends of home N's cable to its router.
cable() {
  local n=$1
  inside "gw$n" ip addr add "10.$n.0.1/24" dev lan
  inside "gw$n" ip link set lan up
  inside "home$n" ip addr add "10.$n.0.2/24" dev eth0
  inside "home$n" ip link set eth0 up
  inside "home$n" ip route add default via "10.$n.0.1"
}

nat() {
  local gw=$1 kind=$2 home
  case $gw in
    gw1) home=10.1.0.2 ;;
    gw2) home=10.2.0.2 ;;
    *) usage ;;
  esac
  local map="masquerade" inbound="" outbound=""
  case $kind in
    cone) ;;
    symmetric) map="masquerade fully-random" ;;
    fullcone) inbound="iifname \"wan\" udp dport 1024-65535 dnat to $home" ;;
    blocked) outbound="oifname \"wan\" meta l4proto udp drop" ;;
    *) usage ;;
  esac
  inside "$gw" nft flush ruleset
  inside "$gw" conntrack -F >/dev/null 2>&1 || true
  inside "$gw" nft -f - <<RULES
table ip router {
  chain incoming {
    type filter hook input priority 0
    iifname "wan" ct state established,related accept
    iifname "wan" drop
  }
  chain passing {
    type filter hook forward priority 0
    $outbound
  }
  chain before {
    type nat hook prerouting priority -100
    $inbound
  }
  chain after {
    type nat hook postrouting priority 100
    oifname "wan" $map
  }
}
RULES
}

# The kernel here has no delaying queue, so the home's cable becomes two
# switches in user space, each with a tap card in its namespace, and a wire
# between them that holds what passes.
delay() {
  local home=$1 ms=$2
  [[ $home == home[12] ]] || usage
  local n=${home#home}
  inside "$home" ip link del eth0
  inside "$home" vde_switch -d -s "$dir/sw-$home" -t eth0 -p "$dir/sw-$home.vpid"
  inside "gw$n" vde_switch -d -s "$dir/sw-gw$n" -t lan -p "$dir/sw-gw$n.vpid"
  wirefilter -v "$dir/sw-$home:$dir/sw-gw$n" -d "$ms" --daemon --pidfile "$dir/wire-$home.vpid"
  cable "$n"
}

down() {
  local name f
  for f in "$dir"/*.vpid; do
    [[ -f $f ]] && kill "$(cat "$f")" 2>/dev/null
    rm -f "$f"
  done
  for name in "${names[@]}"; do
    [[ -f $dir/$name.pid ]] || continue
    kill "$(cat "$dir/$name.pid")" 2>/dev/null || true
    rm -f "$dir/$name.pid"
  done
}

case $cmd in
  up) up ;;
  nat) nat "${3:-}" "${4:-}" ;;
  delay) delay "${3:-}" "${4:-}" ;;
  in) shift 2; inside "$@" ;;
  down) down ;;
  *) usage ;;
esac
