#!/usr/bin/env bash
# The project's job scripts on a real Slurm: a private single-node cluster
# (private_slurm.sh) runs cluster/slurm/submit.sh with 4 shards of an
# ensemble of 40 aggregates and its join, and the joined folder must hold
# the bytes of one unsharded aggtool batch (apart from the time column).
# Then the faults: tasks killed mid-way (the join by hand names what is
# missing; a rerun of those shards completes it), shard numbers out of
# range, a folder of other options or another number of shards, and a
# sweep of several laws through the same scripts.
#
#   bash tests/slurm/ensemble_test.sh [AGGTOOL]     (as root; default build/aggtool)
#
# Ends with "N passed, N failed"; status 0 only when nothing failed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
aggtool=$(readlink -f "${1:-$repo/build/aggtool}")
submit=$repo/cluster/slurm/submit.sh
[ -x "$aggtool" ] || { echo "ensemble_test: no aggtool at $aggtool" >&2; exit 1; }
# shellcheck source=tests/slurm/private_slurm.sh
. "$here/private_slurm.sh"

# shellcheck source=tests/slurm/checks.sh
. "$here/checks.sh"
t0=$(date +%s%N)
elapsed() { echo "$((($(date +%s%N) - t0) / 1000000)) ms"; }

# What two runs of one batch agree on: both manifest files with the time
# of every row blanked (the 8th column of the CSV).
manifest_text() {
  awk -F, -v OFS=, '!/^#/ { $8 = "" } { print }' "$1/manifest.csv"
  sed -E 's/"time":[-+0-9.eE]+/"time":_/' "$1/manifest.jsonl"
}
# Whether every coordinate file of $1 is in $2 with the same bytes, and no other.
same_files() {
  local f
  [ "$(cd "$1" && printf '%s\n' ./*.dat)" = "$(cd "$2" && printf '%s\n' ./*.dat)" ] || { echo "other names"; return; }
  for f in "$1"/*.dat; do cmp -s "$f" "$2/${f##*/}" || { echo "${f##*/} differs"; return; }; done
  echo same
}
same_batch() {  # same_batch NAME DIR REFERENCE
  check "$1: manifest as one batch's (time apart)" "$(manifest_text "$3")" "$(manifest_text "$2")"
  check "$1: coordinate files as one batch's" same "$(same_files "$2" "$3")"
}
job_ids() { awk '{ print $3 }' <<<"$1" | paste -sd ' '; }
states() { slurm_tasks "$1" | awk '{ print $2, $3 }' | sort | uniq -c | awk '{ print $1 "x", $2, $3 }' | paste -sd ' '; }
# Job records the controller holds, finished ones included (MinJobAge).
job_records() { SLURM_CONF=$SLURM_CONF scontrol -o show job </dev/null | grep -c '^JobId=' || true; }

slurm_install_missing
slurm_start
work=$SLURM_TEST_DIR/work
mkdir -p "$work"
cd "$work"
export AGGTOOL=$aggtool LOGDIR=$work/logs

# ---- 4 shards of 40 aggregates and the join, against one batch.
opts=(--npart 300 --kf 4.5 --df 1.8 --mode cca --seeds 1-40)
"$aggtool" batch "${opts[@]}" --out "$work/whole" --jobs 4 2>/dev/null
hdf5=()
if "$aggtool" batch "${opts[@]}" --out "$work/whole" --hdf5 "$work/whole.h5" 2>/dev/null; then
  hdf5=(--hdf5 "$work/sharded.h5")
fi
out=$(SHARDS=4 CPUS=2 "$submit" "$work/sharded" "${opts[@]}" "${hdf5[@]}")
read -r array join <<<"$(job_ids "$out")"
contains "submit.sh names the array" "$out" "ensemble job $array (shards 1-4 of 4, 2 CPUs each) in $work/sharded"
slurm_wait 300 "$array" "$join"
echo "4 shards of 40 and the join over after $(elapsed)"
check "every shard succeeded" "4x COMPLETED 0:0" "$(states "$array")"
check "the join succeeded" "1x COMPLETED 0:0" "$(states "$join")"
same_batch "joined shards" "$work/sharded" "$work/whole"
for k in 1 2 3 4; do
  check "shard $k built seeds $k, $((k + 4)), ..." \
    "$(seq "$k" 4 40 | paste -sd ' ')" "$(awk -F, '!/^#/ && NR > 4 { print $1 }' "$work/sharded/manifest.part-$k.csv" | paste -sd ' ')"
done
contains "task log: shard, folder, jobs" "$(cat "$LOGDIR/aggregates-${array}_3.out")" "shard 3/4 of $work/sharded on"
contains "task log: the batch's summary" "$(cat "$LOGDIR/aggregates-${array}_3.out")" "shard 3/4: 10 aggregates in $work/sharded (10 built, 0 already there)"
contains "join log" "$(cat "$LOGDIR/aggregates-join-$join.out")" "40 aggregates from 4 parts into $work/sharded/manifest.csv: 40 ok"
if [ ${#hdf5[@]} -gt 0 ] && /usr/bin/python3 -c 'import h5py' 2>/dev/null; then
  check "the join's HDF5 file holds the batch's aggregates" ok "$(/usr/bin/python3 - "$work/whole.h5" "$work/sharded.h5" <<'EOF'
import sys, h5py, numpy as np
a, b = h5py.File(sys.argv[1], 'r'), h5py.File(sys.argv[2], 'r')
same = a.attrs['options'] == b.attrs['options'] and list(a['aggregates']) == list(b['aggregates'])
same = same and all(np.array_equal(a['aggregates'][s][...], b['aggregates'][s][...]) for s in a['aggregates'])
print('ok' if same and len(b['aggregates']) == 40 else 'differ')
EOF
)"
fi

# ---- Tasks killed mid-way: shard 2 by scancel (aggtool gets SIGTERM and
# stops after the aggregates in progress), shard 3 by SIGKILL sent to its
# aggtool, as the kernel's out-of-memory killer or a lost node would.
# Aggregates of 20000 monomers take a good part of a second each.
big=(--npart 20000 --kf 4.5 --df 1.8 --seeds 1-24)
"$aggtool" batch "${big[@]}" --out "$work/big-whole" --jobs 8 2>/dev/null
out=$(SHARDS=4 "$submit" "$work/big" "${big[@]}")
read -r array join <<<"$(job_ids "$out")"
# The aggtool process of a running task (found by its job variables).
task_pid() {
  local p env comm
  for p in /proc/[0-9]*; do
    read -r comm 2>/dev/null <"$p/comm" || continue
    [ "$comm" = aggtool ] || continue
    env=$(tr '\0' '\n' 2>/dev/null <"$p/environ") || continue
    if grep -qx "SLURM_ARRAY_JOB_ID=$1" <<<"$env" && grep -qx "SLURM_ARRAY_TASK_ID=$2" <<<"$env"; then
      echo "${p#/proc/}"
      return
    fi
  done
  echo "no aggtool process of task $1_$2" >&2
  return 1
}
rows() { local f=$work/big/manifest.part-$1.csv; [ -f "$f" ] && awk '!/^#/' "$f" | tail -n +2 | wc -l || echo 0; }
for _ in $(seq 1200); do
  [ "$(rows 2)" -ge 1 ] && [ "$(rows 3)" -ge 1 ] && break
  sleep 0.05
done
# Both held still first (Slurm's cancel sends SIGCONT before SIGTERM), so
# that they are caught part-way however fast the machine is.
pid2=$(task_pid "$array" 2) pid3=$(task_pid "$array" 3)
kill -STOP "$pid2" "$pid3"
kept2=$(rows 2) kept3=$(rows 3)
SLURM_CONF=$SLURM_CONF scancel "${array}_2" </dev/null
kill -KILL "$pid3"
slurm_wait 300 "$array" "$join"
echo "killed tasks over after $(elapsed)"
check "states after the kills" "CANCELLED 143:0|FAILED 0:9" \
  "$(slurm_tasks "$array" | awk -v a="$array" '$1 == a "_2" || $1 == a "_3" { print $2, $3 }' | sort | paste -sd '|')"
check "the join is cancelled" CANCELLED "$(slurm_task_state "$join")"
# Shard 2 finished the aggregate in progress; shard 3 left it unwritten.
check "the killed shards stopped part-way" yes "$([ "$kept2" -lt 6 ] && [ "$kept3" -lt 6 ] && echo yes || echo no)"
check "shard 3 killed: no row added" "$kept3" "$(rows 3)"
kept2=$(rows 2)
check "shard 2 cancelled: at most the aggregate in progress added" yes "$([ "$kept2" -lt 6 ] && echo yes || echo no)"
status=0
said=$("$aggtool" join "$work/big" 2>&1) || status=$?
check "join by hand: status of missing aggregates" 3 "$status"
contains "join by hand: how many are missing" "$said" "$((12 - kept2 - kept3)) of 24 aggregates are missing"
contains "join by hand: which shards to run again" "$said" "run shards 2-3 of 4 again"
check "join by hand: no manifest written" no "$([ -e "$work/big/manifest.csv" ] && echo yes || echo no)"
out=$(SHARDS=4 TASKS=2,3 "$submit" "$work/big" "${big[@]}")
read -r rerun join <<<"$(job_ids "$out")"
slurm_wait 300 "$rerun" "$join"
echo "rerun of shards 2 and 3 over after $(elapsed)"
check "rerun of the killed shards" "2x COMPLETED 0:0" "$(states "$rerun")"
check "the rerun's join" "1x COMPLETED 0:0" "$(states "$join")"
contains "the rerun keeps what shard 2 built" "$(cat "$LOGDIR/aggregates-${rerun}_2.out")" "($((6 - kept2)) built, $kept2 already there)"
same_batch "killed and rerun shards" "$work/big" "$work/big-whole"
check "no temporary file left" "" "$(find "$work/big" -name '.*.??????')"

# ---- Refused before anything is queued, or by the task.
queued=$(job_records)
refused() {  # refused NAME EXPECTED-MESSAGE ENV... -- ARGS...
  local name=$1 message=$2 env=() status=0 said
  shift 2
  while [ "$1" != -- ]; do env+=("$1"); shift; done
  shift
  said=$(env "${env[@]}" "$submit" "$@" 2>&1) || status=$?
  check "$name: status" 1 "$status"
  contains "$name: message" "$said" "$message"
}
refused "shard beyond the count" "TASKS='5' names shards outside 1-4" SHARDS=4 TASKS=5 -- "$work/sharded" "${opts[@]}"
refused "no shards" "SHARDS must be a positive whole number" SHARDS=0 -- "$work/sharded" "${opts[@]}"
refused "another shard count" "built in 4 shards (manifest.part-1.csv), not 3" SHARDS=3 -- "$work/sharded" "${opts[@]}"
refused "other options" "holds a batch made with other options" SHARDS=4 -- "$work/sharded" --npart 301 --kf 4.5 --df 1.8 --seeds 1-40
refused "until-ok" "--until-ok with --shard" SHARDS=4 -- "$work/other" --npart 300 --kf 4.5 --df 1.8 --until-ok 5
refused "settings out of range" "--df 3.5" SHARDS=4 -- "$work/other" --npart 300 --kf 4.5 --df 3.5 --seeds 1-8
check "nothing was submitted" "$queued" "$(job_records)"
# Past the check (CHECK=no, or by hand), the tasks refuse the same.
before=$(manifest_text "$work/sharded")
out=$(SHARDS=4 CHECK=no "$submit" "$work/sharded" --npart 301 --kf 4.5 --df 1.8 --seeds 1-40)
read -r array join <<<"$(job_ids "$out")"
beyond=$(slurm_submit --array=5 --export="ALL,SHARDS=4,AGGTOOL=$aggtool" \
  --output="$LOGDIR/beyond-%A_%a.out" "$repo/cluster/slurm/ensemble.sbatch" "$work/sharded" "${opts[@]}")
slurm_wait 300 "$array" "$join" "$beyond"
check "tasks of other options fail" "4x FAILED 1:0" "$(states "$array")"
contains "a task says why" "$(cat "$LOGDIR/aggregates-${array}_1.out")" "holds a batch made with other options"
check "their join is cancelled" CANCELLED "$(slurm_task_state "$join")"
check "the folder is untouched" "$before" "$(manifest_text "$work/sharded")"
check "task 5 of 4 shards fails" "1x FAILED 1:0" "$(states "$beyond")"
contains "task 5 says why" "$(cat "$LOGDIR/beyond-${beyond}_5.out")" "task 5 is beyond the 4 shards"

# ---- A sweep of three laws in 3 shards, against the same sweep unsharded.
cat >grid.csv <<'EOF'
npart,kf,df,mode,seeds
200,4.5,1.8,cca,1-9
200,4.5,2.2,cca,"1-4,20"
150,1.3,2.5,pca,3-8
EOF
"$aggtool" batch --sweep grid.csv --out "$work/grid-whole" --jobs 4 2>/dev/null
# Without LOGDIR the jobs' logs go into the ensemble's folder, never into
# the folder submit.sh is run from.
out=$(cd "$work" && env -u LOGDIR SHARDS=3 "$submit" "$work/grid" --sweep "$PWD/grid.csv")
read -r array join <<<"$(job_ids "$out")"
slurm_wait 300 "$array" "$join"
echo "sweep over after $(elapsed)"
check "sweep: every shard and the join succeeded" "3x COMPLETED 0:0|1x COMPLETED 0:0" "$(states "$array")|$(states "$join")"
check "sweep: the logs in DIR/logs" "3 1" "$(ls "$work/grid/logs" | grep -c "^aggregates-${array}_") $(ls "$work/grid/logs" | grep -c "^aggregates-join-$join")"
check "sweep: no log where submit.sh ran" "" "$(ls "$work" | grep '\.out$' || true)"
for row in cca_n200_kf4.5_df1.8 cca_n200_kf4.5_df2.2 pca_n150_kf1.3_df2.5; do
  same_batch "sweep row $row" "$work/grid/$row" "$work/grid-whole/$row"
done
check "sweep: 20 items over 3 shards, balanced" "7 7 6" "$(for k in 1 2 3; do
  cat "$work"/grid/*/manifest.part-"$k".csv | awk '!/^#/ && !/^seed/' | wc -l; done | paste -sd ' ')"

echo "$passed passed, $failed failed ($(elapsed))"
[ "$failed" -eq 0 ]
