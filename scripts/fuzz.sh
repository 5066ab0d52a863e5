#!/usr/bin/env bash
# The long fuzz run of the settings reader, the head search and the HTML
# view control's targets (page, style, address, image): builds the fuzz
# program, then runs it under Wine with at least 100000 inputs per target,
# printing inputs per second and a summary. Failing, crashing and hanging
# inputs are kept under <build>/fuzz-findings.
#
#   scripts/fuzz.sh [--inputs N] [--seed S] [--target NAME|all] [--hang-ms MS]
#                   [--max-nesting LEVELS] [--findings DIR]
#
# Every check is made. Each control target also holds every input to a time
# budget linear in its size. --max-nesting lowers the deepest nesting the page
# and style shapes build (100000 by default), to run on past a depth that
# crashes or hangs.
# The seed defaults to the time, so every run tries new inputs; a run is
# repeated with the seed it prints.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${VELMORA_BUILD_DIR:-$root/build}"
inputs=100000
seed=$(date +%s)
target=all
hang=10000
nesting=100000
findings="$build/fuzz-findings"
while [ $# -gt 0 ]; do
  case "$1" in
    --inputs) inputs="$2"; shift 2 ;;
    --seed) seed="$2"; shift 2 ;;
    --target) target="$2"; shift 2 ;;
    --hang-ms) hang="$2"; shift 2 ;;
    --max-nesting) nesting="$2"; shift 2 ;;
    --findings) findings="$2"; shift 2 ;;
    *) echo "usage: $0 [--inputs N] [--seed S] [--target settings|head|page|style|address|image|all] [--hang-ms MS]" \
            "[--max-nesting LEVELS] [--findings DIR]" >&2; exit 2 ;;
  esac
done

if [ ! -f "$build/CMakeCache.txt" ]; then
  "$root/scripts/setup.sh"
fi
cmake --build "$build" -j "$(( $(nproc) < 4 ? $(nproc) : 4 ))" --target velmora_fuzz
. "$root/scripts/wine-env.sh"
velmora_start_wine "$build"
mkdir -p "$findings"
findings=$(cd "$findings" && pwd)
cd "$build/bin/Velmora60"
echo "fuzz: $inputs inputs per target, seed $seed; findings go to $findings"
set +e
wine ./velmora_fuzz.exe --target "$target" --inputs "$inputs" --seed "$seed" --hang-ms "$hang" \
  --max-nesting "$nesting" --findings "Z:${findings//\//\\}" --corpus "Z:${root//\//\\}\\tests\\fuzz\\corpus"
status=$?
set -e
case $status in
  0) echo "fuzz: every input held" ;;
  1) echo "fuzz: failing inputs kept in $findings" ;;
  70) echo "fuzz: CRASH; the input is kept in $findings" ;;
  71) echo "fuzz: HANG; the input is kept in $findings" ;;
  *) echo "fuzz: the fuzz program ended with $status" ;;
esac
echo "fuzz: a kept input becomes a regression case once fixed: copy it to tests/fuzz/regressions/<target>/"
exit $status
