#!/usr/bin/env bash
# The long fuzz run of the settings reader, the head search and the HTML
# view control's targets (page, style, address, image): builds the fuzz
# program, then runs it under Wine with at least 100000 inputs per target,
# printing inputs per second and a summary. Failing, crashing and hanging
# inputs are kept under <build>/fuzz-findings.
#
#   scripts/fuzz.sh [--inputs N] [--seed S] [--target NAME|all] [--hang-ms MS]
#                   [--max-nesting LEVELS] [--findings DIR] [--shards N]
#
# Every check is made. Each control target also holds every input to a time
# budget linear in its size; an input over it is run again in turns with its
# half and quarter and fails only when its cost grows faster than its size
# (kept as held-*.u16 with its figures otherwise). --max-nesting lowers the deepest nesting the page
# and style shapes build (100000 by default), to run on past a depth that
# crashes or hangs.
# The seed defaults to the time, so every run tries new inputs; a run is
# repeated with the seed it prints.
#
# --shards N (default: the number of cores, at most 4) splits the inputs of
# each target over N processes run at once: shard k (0 to N-1) runs with seed
# S+k and its share of the inputs (the shares add up to N inputs exactly), and
# keeps its findings, its slowest inputs and its output under
# <findings>/shard-k. A crash or a hang ends only its own shard. The summary
# adds the shards up per target; the exit code is the worst shard's (a crash
# or a hang before failing inputs before none). The other shards load the
# machine each shard's inputs are timed on: on a shared machine run at most 3. --shards 1 is one process keeping its findings in
# <findings> itself.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${VELMORA_BUILD_DIR:-$root/build}"
inputs=100000
seed=$(date +%s)
target=all
hang=10000
nesting=100000
findings="$build/fuzz-findings"
shards=$(( $(nproc) < 4 ? $(nproc) : 4 ))
usage() {
  echo "usage: $0 [--inputs N] [--seed S] [--target settings|head|page|style|address|image|all] [--hang-ms MS]" \
       "[--max-nesting LEVELS] [--findings DIR] [--shards N]" >&2
  exit 2
}
while [ $# -gt 0 ]; do
  [ $# -ge 2 ] || usage
  case "$1" in
    --inputs) inputs="$2"; shift 2 ;;
    --seed) seed="$2"; shift 2 ;;
    --target) target="$2"; shift 2 ;;
    --hang-ms) hang="$2"; shift 2 ;;
    --max-nesting) nesting="$2"; shift 2 ;;
    --findings) findings="$2"; shift 2 ;;
    --shards) shards="$2"; shift 2 ;;
    *) usage ;;
  esac
done
for number in "$inputs" "$seed" "$shards" "$hang" "$nesting"; do
  [[ "$number" =~ ^[0-9]+$ ]] || usage
done
[ "$shards" -ge 1 ] || usage

if [ ! -f "$build/CMakeCache.txt" ]; then
  "$root/scripts/setup.sh"
fi
jobs="${VELMORA_JOBS:-$(( $(nproc) < 4 ? $(nproc) : 4 ))}"
cmake --build "$build" -j "$jobs" --target velmora_fuzz
. "$root/scripts/wine-env.sh"
velmora_start_wine "$build"
mkdir -p "$findings"
findings=$(cd "$findings" && pwd)
cd "$build/bin/Velmora60"

# One shard: its share of the inputs with its own seed and findings folder,
# its output kept in <folder>/output.txt and shown with its name before each
# line. Its exit code is written to <folder>/status.
run_shard() {
  local index="$1" count="$2" folder="$3"
  mkdir -p "$folder"
  local status=0
  wine ./velmora_fuzz.exe --target "$target" --inputs "$count" --seed "$((seed + index))" --hang-ms "$hang" \
    --max-nesting "$nesting" --findings "Z:${folder//\//\\}" --corpus "Z:${root//\//\\}\\tests\\fuzz\\corpus" \
    >"$folder/output.txt" 2>&1 </dev/null || status=$?
  echo "$status" >"$folder/status"
}

describe_status() {
  case $1 in
    0) echo "every input held" ;;
    1) echo "failing inputs kept in $2" ;;
    70) echo "CRASH; the input is kept in $2" ;;
    71) echo "HANG; the input is kept in $2" ;;
    *) echo "the fuzz program ended with $1 before its summary" ;;
  esac
}

# The worse of two exit codes: a crash or a hang, then any other error, then
# failing inputs, then none.
worse() {
  local rank_a rank_b
  rank() { case $1 in 0) echo 0 ;; 1) echo 1 ;; 70|71) echo 3 ;; *) echo 2 ;; esac; }
  rank_a=$(rank "$1"); rank_b=$(rank "$2")
  if [ "$rank_b" -gt "$rank_a" ]; then echo "$2"; else echo "$1"; fi
}

if [ "$shards" -eq 1 ]; then
  echo "fuzz: $inputs inputs per target, seed $seed; findings go to $findings"
  set +e
  wine ./velmora_fuzz.exe --target "$target" --inputs "$inputs" --seed "$seed" --hang-ms "$hang" \
    --max-nesting "$nesting" --findings "Z:${findings//\//\\}" --corpus "Z:${root//\//\\}\\tests\\fuzz\\corpus"
  status=$?
  set -e
  echo "fuzz: $(describe_status "$status" "$findings")"
else
  echo "fuzz: $inputs inputs per target in $shards shards, seeds $seed to $((seed + shards - 1));" \
       "findings go to $findings/shard-*"
  pids=()
  for ((k = 0; k < shards; ++k)); do
    share=$(( inputs / shards + (k < inputs % shards ? 1 : 0) ))
    rm -rf "$findings/shard-$k"
    echo "fuzz: shard $k: seed $((seed + k)), $share inputs per target"
    run_shard "$k" "$share" "$findings/shard-$k" &
    pids+=($!)
  done
  # The shards' progress while they run: each one's latest line.
  while :; do
    running=0
    for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null && running=$((running + 1)); done
    [ "$running" -gt 0 ] || break
    line=""
    for ((k = 0; k < shards; ++k)); do
      last=$(grep -a '^  [a-z-]*: [0-9]* inputs, ' "$findings/shard-$k/output.txt" 2>/dev/null | tail -n 1 || true)
      line+=" [$k]${last:- starting}"
    done
    echo "fuzz:${line}"
    for _ in $(seq 30); do
      running=0
      for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null && running=$((running + 1)); done
      [ "$running" -gt 0 ] || break
      sleep 1
    done
  done
  for pid in "${pids[@]}"; do wait "$pid" || true; done
  status=0
  for ((k = 0; k < shards; ++k)); do
    folder="$findings/shard-$k"
    shard_status=$(cat "$folder/status" 2>/dev/null || echo 2)
    # A shard ended from outside (its wineserver stopped, a kill) gives no
    # summary, whatever its exit code says.
    grep -aq '^Summary' "$folder/output.txt" 2>/dev/null || [ "$shard_status" -ge 70 ] || shard_status=2
    status=$(worse "$status" "$shard_status")
    echo
    echo "=== shard $k (seed $((seed + k))): $(describe_status "$shard_status" "$folder")"
    sed -n '/^Summary/,$p' "$folder/output.txt"
    grep -a 'FUZZ CRASH\|FUZZ HANG' "$folder/output.txt" || true
  done
  # Per target: the shards' inputs and failing inputs added up, their rates
  # added (they ran at once), the slowest input of any, and each outcome's
  # count added up.
  echo
  echo "Summary of $shards shards"
  cat "$findings"/shard-*/output.txt | awk '
    # "page: 33334 inputs in 1234.5 s (27 inputs/s), 0 failing; slowest input 9352 ms; ..."
    /^[a-z-]+: [0-9]+ inputs in [0-9.]+ s \([0-9]+ inputs\/s\), [0-9]+ failing; slowest input [0-9]+ ms/ {
      split($0, w, /[ :(),;]+/)
      t = w[1]
      if (!(t in inputs)) order[++n] = t
      inputs[t] += w[2]; if (w[5] > seconds[t]) seconds[t] = w[5]; rate[t] += w[7]; failing[t] += w[9]
      if (w[13] > slowest[t]) slowest[t] = w[13]
      # "...; longest input 300000 code units; 2 over budget held on replay"
      held[t] += w[20]
      shards[t]++
      current = t
      next
    }
    # "  outcomes: S_OK 12; E_SETTINGS_SYNTAX 3;"
    current != "" && /^  outcomes:/ {
      count = split($0, words, /[ :;]+/)
      for (i = 3; i < count; i += 2) {
        if (!((current, words[i]) in outcome)) names[current] = names[current] " " words[i]
        outcome[current, words[i]] += words[i + 1]
      }
      current = ""
    }
    END {
      for (i = 1; i <= n; ++i) {
        t = order[i]
        printf "%s: %d inputs in %d shards, %.0f s at most (%d inputs/s together), %d failing; slowest input %d ms; %d over budget held on replay\n",
               t, inputs[t], shards[t], seconds[t], rate[t], failing[t], slowest[t], held[t]
        line = "  outcomes:"
        count = split(names[t], list, " ")
        for (j = 1; j <= count; ++j) line = line " " list[j] " " outcome[t, list[j]] ";"
        print line
      }
    }'
  echo "fuzz: $(describe_status "$status" "$findings/shard-*")"
fi
echo "fuzz: a kept input becomes a regression case once fixed: copy it to tests/fuzz/regressions/<target>/"
exit $status
