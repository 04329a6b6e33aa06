#!/usr/bin/env bash
# Mutation check: puts each fault of tests/mutations/mutations.tsv, one at a
# time, into a scratch copy of this tree, rebuilds it and runs the fast
# offscreen suites until one fails. A fault that leaves all of them green has
# survived: the suite cannot see it. A developer's tool, not part of
# scripts/test.sh.
#
#   bash scripts/mutate.sh             every fault of the list
#   bash scripts/mutate.sh PATTERN     only the lines that match PATTERN (a Perl regex)
#   bash scripts/mutate.sh --check [LIST]
#                                      only reads the list (or LIST) against the tree:
#                                      every line has four fields and its text stands
#                                      exactly once in its file; builds nothing
#
# WEXA_MUTATE_JOBS sets the build's parallel jobs (default 2).
# Exits 1 when a fault survived, 2 when a line of the list is broken (its
# text is not found exactly once, or the fault does not build) or when a
# suite fails on the tree as it is.
set -euo pipefail
cd "$(dirname "$0")/.."
list=tests/mutations/mutations.tsv
pattern=${1:-}
jobs=${WEXA_MUTATE_JOBS:-2}
began=$SECONDS

# Every offscreen suite but the soak, the game's own first; any suite added
# later joins at the end. The first failing suite ends a fault's run, and
# the suite that saw the last fault is tried first for the next: faults of
# one file run together and are mostly seen by the same suite.
suites=(test_match test_physics test_obstacles test_levels test_input test_startup test_dialogs test_layout
  test_clock_display test_toolkit test_accessibility test_hidpi test_robustness)
for f in tests/test_*.cpp; do
  s=$(basename "$f" .cpp)
  [[ $s == test_soak || " ${suites[*]} " == *" $s "* ]] || suites+=("$s")
done
# The program's own command line last: it runs the built program, which
# is all it needs built.
suites+=(command_line)
target_of() { if [ "$1" = command_line ]; then echo wexa; else echo "$1"; fi; }

# One fault a line: file, text, replacement, what it breaks, separated by
# tabs; \n, \t and \\ stand for a line break, a tab and a backslash. Every
# line is checked against the files under ROOT (four fields, a text found
# exactly once), and all that are broken are named with their line number.
# With an OUT folder, each fault is unpacked into OUT/N.{file,from,to,what}.
read_list() {
  perl -e '
    my ($list, $pattern, $root, $out) = @ARGV;
    open(my $in, "<", $list) or die "$list: $!\n";
    my ($n, $broken) = (0, 0);
    my %texts;
    my $at;
    my $bad = sub { print STDERR "BROKEN   $list line $at: @_\n"; $broken++; };
    while (my $line = <$in>) {
      $at = $.;
      chomp $line;
      next if $line =~ /^\s*$/;
      next if length($pattern) && $line !~ /$pattern/;
      my @f = split /\t/, $line, -1;
      if (@f != 4) { $bad->("expected 4 tab-separated fields, found " . scalar(@f)); next; }
      for my $i (1, 2) { $f[$i] =~ s/\\(n|t|\\)/$1 eq "n" ? "\n" : $1 eq "t" ? "\t" : "\\"/ge; }
      if (!length $f[1]) { $bad->("$f[0]: the text to change is empty"); next; }
      if (!exists $texts{$f[0]}) {
        local $/;
        if (open(my $src, "<", "$root/$f[0]")) { $texts{$f[0]} = <$src>; close $src; }
        else { $texts{$f[0]} = undef; }
      }
      my $text = $texts{$f[0]};
      if (!defined $text) { $bad->("$f[0]: no such file"); next; }
      my ($count, $pos) = (0, 0);
      while (($pos = index($text, $f[1], $pos)) >= 0) { $count++; $pos += length $f[1]; }
      if ($count != 1) { $bad->("$f[0]: $f[3]: text to change found $count times, not once"); next; }
      $n++;
      next unless length $out;
      my @names = ("file", "from", "to", "what");
      for my $i (0 .. 3) {
        open(my $o, ">", "$out/$n.$names[$i]") or die "$out/$n.$names[$i]: $!\n";
        print $o $f[$i];
        close $o;
      }
    }
    exit($broken ? 2 : 0);
  ' "$@"
}

if [ "$pattern" = --check ]; then
  list=${2:-$list}
  read_list "$list" "" . "" || exit 2
  echo "$list: every line stands exactly once in its file"
  exit 0
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/wexa-mutate.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
src=$scratch/src
build=$scratch/build
mkdir -p "$src" "$scratch/faults"

# The working tree as it is, uncommitted changes included, without builds.
git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
  tar --null -T - -cf - | tar -xf - -C "$src"

read_list "$list" "$pattern" "$src" "$scratch/faults" || exit 2
count=$(find "$scratch/faults" -name '*.what' | wc -l)
if [ "$count" -eq 0 ]; then
  echo "no fault in $list matches '$pattern'" >&2
  exit 2
fi

# Replaces the one occurrence of faults/N.from in the file by faults/N.to.
apply() {
  perl -e '
    my ($path, $fromFile, $toFile) = @ARGV;
    local $/;
    open(my $f, "<", $fromFile) or die; my $from = <$f>; close $f;
    open($f, "<", $toFile) or die; my $to = <$f>; close $f;
    open($f, "<", $path) or die "$path: $!\n"; my $text = <$f>; close $f;
    my $at = index($text, $from);
    die "text to change not found\n" if $at < 0;
    substr($text, $at, length $from) = $to;
    open($f, ">", $path) or die "$path: $!\n"; print $f $text; close $f;
  ' "$@"
}

targets=()
for suite in "${suites[@]}"; do targets+=("$(target_of "$suite")"); done
echo "Building the scratch copy in $build ..."
# Unoptimised: it compiles faster, and the suites run fast enough either way.
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS=-O0 -DWEXA_BENCH=OFF \
  >"$scratch/configure.log" ||
  { cat "$scratch/configure.log"; exit 2; }
ninja -C "$build" -j "$jobs" "${targets[@]}" >"$scratch/build.log" </dev/null || { tail -40 "$scratch/build.log"; exit 2; }
# Without a fault every suite must pass, or every fault would count as seen.
for suite in "${suites[@]}"; do
  if ! timeout 120 ctest --test-dir "$build" -R "^${suite}\$" --output-on-failure >"$scratch/test.log" 2>&1 </dev/null; then
    tail -40 "$scratch/test.log"
    echo "$suite fails on the tree as it is; fix that first" >&2
    exit 2
  fi
done
echo "Built and passed in $((SECONDS - began)) s; $count faults to try."

# Faults of one file run one after the other, so that putting one back and
# putting in the next cost a single compilation. A fault that stops a suite
# from finishing counts as seen; gtest stops a suite at its first failure.
order=$(for ((i = 1; i <= count; ++i)); do printf '%s\t%d\n' "$(cat "$scratch/faults/$i.file")" "$i"; done |
  sort -s -t $'\t' -k1,1 | cut -f2)
export GTEST_FAIL_FAST=1
survivors=()
for i in $order; do
  file=$(cat "$scratch/faults/$i.file")
  what=$(cat "$scratch/faults/$i.what")
  cp -p "$src/$file" "$scratch/original"
  apply "$src/$file" "$scratch/faults/$i.from" "$scratch/faults/$i.to"
  verdict=SURVIVED
  for suite in "${suites[@]}"; do
    if ! ninja -C "$build" -j "$jobs" "$(target_of "$suite")" >"$scratch/build.log" 2>&1 </dev/null; then
      tail -20 "$scratch/build.log"
      echo "BROKEN   $file: $what: the fault does not build" >&2
      cp "$scratch/original" "$src/$file"
      exit 2
    fi
    if ! timeout 120 ctest --test-dir "$build" -R "^${suite}\$" >/dev/null 2>&1 </dev/null; then
      verdict="KILLED   by $suite"
      reordered=("$suite")
      for s in "${suites[@]}"; do [ "$s" = "$suite" ] || reordered+=("$s"); done
      suites=("${reordered[@]}")
      break
    fi
  done
  # A fresh time stamp, so the next build compiles the restored file again.
  cp "$scratch/original" "$src/$file"
  touch "$src/$file"
  printf '%-30s %s: %s\n' "$verdict" "$file" "$what"
  if [ "$verdict" = SURVIVED ]; then survivors+=("$file: $what"); fi
done

echo "Done in $((SECONDS - began)) s."
if [ "${#survivors[@]}" -gt 0 ]; then
  echo "Survivors, faults no offscreen suite sees:"
  printf '  %s\n' "${survivors[@]}"
  exit 1
fi
echo "No survivors."
