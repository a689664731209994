#!/usr/bin/env bash
# Checks the private Slurm of private_slurm.sh on a real job array: a task
# that fails, jobs that depend on the array with afterok, the bound on the
# wait, a rerun of one task, and that the stop ends the daemons and the jobs,
# after success and after a failure of the calling script.
#
#   bash tests/slurm/harness_check.sh
#
# Ends with "N passed, N failed"; status 0 only when nothing failed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/slurm/private_slurm.sh
. "$here/private_slurm.sh"

# shellcheck source=tests/slurm/checks.sh
. "$here/checks.sh"
ms_since() { echo $((($(date +%s%N) - $1) / 1000000)); }

slurm_install_missing
t=$(date +%s%N)
slurm_start
echo "started in $(ms_since "$t") ms"

work=$SLURM_TEST_DIR/work
mkdir -p "$work"
cd "$work"

# Every task records what Slurm told it; task 3 fails until a marker exists.
cat >task.sh <<'EOF'
#!/bin/bash
echo "$SLURM_ARRAY_TASK_ID $SLURM_ARRAY_TASK_COUNT ${SLURM_CPUS_PER_TASK:-unset}" >"seen-$SLURM_ARRAY_JOB_ID-$SLURM_ARRAY_TASK_ID"
if [ "$SLURM_ARRAY_TASK_ID" = 3 ] && [ ! -e task3-mended ]; then exit 3; fi
EOF
# A dependent job lists the task records present when it runs.
cat >after.sh <<'EOF'
#!/bin/bash
ls seen-"$1"-* | sort >"after-$SLURM_JOB_ID"
EOF

t=$(date +%s%N)
bad=$(slurm_submit --array=1-4 --cpus-per-task=2 task.sh)
stays=$(slurm_submit --dependency="afterok:$bad" after.sh "$bad")
killed=$(slurm_submit --dependency="afterok:$bad" --kill-on-invalid-dep=yes after.sh "$bad")
slurm_wait 60 "$bad" "$stays" "$killed"
echo "array with a failing task and its dependents over in $(ms_since "$t") ms"

check "states and exit codes of the tasks" \
  "${bad}_1 COMPLETED 0:0|${bad}_2 COMPLETED 0:0|${bad}_3 FAILED 3:0|${bad}_4 COMPLETED 0:0" \
  "$(slurm_tasks "$bad" | awk '{ print $1, $2, $3 }' | sort | paste -sd '|')"
check "what each task was told: index, count, CPUs" \
  "1 4 2|2 4 2|3 4 2|4 4 2" "$(cat seen-"$bad"-* | sort | paste -sd '|')"
check "afterok job after a failed task waits for ever" \
  "PENDING DependencyNeverSatisfied" "$(slurm_tasks "$stays" | awk '{ print $2, $4 }')"
check "afterok job with --kill-on-invalid-dep is cancelled" \
  "CANCELLED" "$(slurm_task_state "$killed")"
check "neither dependent job ran" "" "$(ls after-* 2>/dev/null)"
check "state of one task" "FAILED" "$(slurm_task_state "${bad}_3")"
check "exit code of one task" "3:0" "$(slurm_task_exit "${bad}_3")"

# Rerunning the failed task as an array of its own: Slurm counts the tasks of
# the new array, not of the first one.
touch task3-mended
rerun=$(slurm_submit --array=3 --cpus-per-task=2 task.sh)
slurm_wait 60 "$rerun"
check "rerun of task 3 alone" "${rerun}_3 COMPLETED 0:0" "$(slurm_tasks "$rerun" | awk '{ print $1, $2, $3 }')"
check "the rerun task is told a count of 1" "3 1 2" "$(cat "seen-$rerun-3")"

# An array that succeeds releases its afterok job, which runs after every task.
t=$(date +%s%N)
good=$(slurm_submit --array=1-4 task.sh)
after=$(slurm_submit --dependency="afterok:$good" after.sh "$good")
slurm_wait 60 "$good" "$after"
echo "array and dependent job over in $(ms_since "$t") ms"
check "tasks of the good array" "COMPLETED COMPLETED COMPLETED COMPLETED" \
  "$(slurm_tasks "$good" | awk '{ print $2 }' | paste -sd ' ')"
check "afterok job completed" "COMPLETED 0:0" "$(slurm_tasks "$after" | awk '{ print $2, $3 }')"
check "afterok job saw every task's record" \
  "seen-$good-1 seen-$good-2 seen-$good-3 seen-$good-4" "$(paste -sd ' ' "after-$after")"

# The wait gives up after its bound.
long=$(slurm_submit --wrap 'sleep 120')
t=$(date +%s%N)
status=0
slurm_wait 2 "$long" 2>/dev/null || status=$?
elapsed=$(ms_since "$t")
check "wait past its bound fails" 1 "$status"
# Long before the job's own end (120 s): the bound, not the job, ended the
# wait, whatever the load of the machine.
check "wait past its bound returns long before the job ends" yes "$([ "$elapsed" -lt 60000 ] && echo yes || echo no)"

# The stop cancels the running job and ends its processes, then the daemons.
for _ in $(seq 300); do [ "$(slurm_task_state "$long")" = RUNNING ] && break; sleep 0.1; done
step_pids=$(_slurm_leftover_pids | paste -sd ' ')
daemons="${SLURM_PIDS[*]}"
folder=$SLURM_TEST_DIR
t=$(date +%s%N)
slurm_stop
echo "stopped in $(ms_since "$t") ms"
alive() { local p; for p in $1; do slurm_pid_alive "$p" && echo "$p"; done | paste -sd ' '; }
check "the running job had processes" yes "$([ -n "$step_pids" ] && echo yes || echo no)"
check "no process of the job is left" "" "$(alive "$step_pids")"
check "no daemon is left" "" "$(alive "$daemons")"
check "the folder is removed" no "$([ -e "$folder" ] && echo yes || echo no)"
cd /

# A script that fails after the start still stops everything through its
# exit trap.
out=$(bash -c '
  set -euo pipefail
  . "$1"
  slurm_start 2>/dev/null
  cd "$SLURM_TEST_DIR"
  job=$(slurm_submit --wrap "sleep 120")
  for _ in $(seq 300); do [ "$(slurm_task_state "$job")" = RUNNING ] && break; sleep 0.1; done
  echo "${SLURM_PIDS[*]} $(_slurm_leftover_pids | paste -sd " ")"
  echo "$SLURM_TEST_DIR"
  false
  echo "not reached"
' check "$here/private_slurm.sh" 2>/dev/null) && status=0 || status=$?
check "failing script keeps its status" 1 "$status"
check "failing script stopped before its end" 2 "$(wc -l <<<"$out")"
check "failing script leaves no process" "" "$(alive "$(head -n 1 <<<"$out")")"
check "failing script leaves no folder" no "$([ -e "$(tail -n 1 <<<"$out")" ] && echo yes || echo no)"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
