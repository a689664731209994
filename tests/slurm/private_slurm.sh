# shellcheck shell=bash
# A private single-node Slurm for tests, started in a temporary folder.
#
# Source this file from a bash test script, then:
#
#   slurm_install_missing          install Debian's munge, slurmctld, slurmd and
#                                  slurm-client when a command of theirs is missing
#   slurm_start                    start munged, slurmctld and slurmd of their own,
#                                  wait until the node is idle, export SLURM_CONF,
#                                  and stop everything when the script exits
#   slurm_submit SBATCH_ARGS...    sbatch --parsable; prints the job id
#   slurm_wait SECONDS JOBID...    wait until every task of the jobs has ended (or
#                                  can never start); status 1 after SECONDS
#   slurm_tasks JOBID              one line per task: "ID STATE EXIT REASON"
#   slurm_task_state ID            state of one job or array task (e.g. 12_3)
#   slurm_task_exit ID             its exit code as Slurm reports it, "CODE:SIGNAL"
#   slurm_stop                     cancel the jobs, stop the daemons by PID, remove
#                                  the folder (kept when SLURM_KEEP=1)
#   slurm_pid_alive PID            whether a process runs (a zombie does not)
#
# Nothing of the machine's own Slurm or munge is used: no /etc/slurm, no system
# socket, no fixed port. Everything lives in $SLURM_TEST_DIR:
#
#   slurm.conf  munge/{munge.key,munge.socket.2,munged.pid,munged.seed}
#   log/{slurmctld,slurmd}.log, log/*.out (what each daemon printed; munged in
#   the foreground logs there rather than to its --log-file)  state/ spool/ pid/
#
# No accounting is configured: task states and exit codes come from
# `scontrol -o show job`, which keeps finished jobs for MinJobAge seconds.
#
# slurm_start sets the EXIT, INT and TERM traps of the calling shell; a
# script that needs more cleaning keeps its files under $SLURM_TEST_DIR, or
# sets its own EXIT trap after slurm_start and calls slurm_stop from it. When
# the script ends with a failure, the last lines of the daemons' logs are
# shown first. The daemons run as root, as on CI.
#
# Settings (environment):
#   SLURM_TEST_CPUS   CPUs the node offers (default: those slurmd finds)
#   SLURM_KEEP=1      keep the folder after the stop, for a look at the logs
#   SLURM_START_SECONDS  bound on the wait for an idle node (default 60)

SLURM_TEST_DIR=""
SLURM_PIDS=()          # munged, slurmctld, slurmd, in the order started
SLURM_NODE=""
_slurm_stopped=0

_slurm_say() { printf 'slurm harness: %s\n' "$*" >&2; }

# Every client call is bounded, so that a controller that stops answering
# cannot hang the test, and names this cluster's configuration, whatever the
# caller did to SLURM_CONF.
_slurm_client() { SLURM_CONF=$SLURM_TEST_DIR/slurm.conf timeout 30 "$@" </dev/null; }

slurm_install_missing() {
  local need=() cmd
  for cmd in munged mungekey; do
    command -v "$cmd" >/dev/null 2>&1 || { need+=(munge); break; }
  done
  command -v slurmctld >/dev/null 2>&1 || need+=(slurmctld)
  command -v slurmd >/dev/null 2>&1 || need+=(slurmd)
  for cmd in sbatch scontrol scancel squeue; do
    command -v "$cmd" >/dev/null 2>&1 || { need+=(slurm-client); break; }
  done
  [ ${#need[@]} -eq 0 ] && return 0
  local apt=(env DEBIAN_FRONTEND=noninteractive apt-get -q -o DPkg::Lock::Timeout=600)
  [ "$(id -u)" -eq 0 ] || apt=(sudo "${apt[@]}")
  _slurm_say "installing ${need[*]}"
  local start=$SECONDS
  # Another apt run on the same machine may hold the lock for a while: wait
  # for it. The package lists are read again only when they lack a package.
  if ! "${apt[@]}" install -y --no-install-recommends "${need[@]}" </dev/null >&2; then
    "${apt[@]}" update </dev/null >&2
    "${apt[@]}" install -y --no-install-recommends "${need[@]}" </dev/null >&2
  fi
  _slurm_say "installed in $((SECONDS - start)) s"
}

# A TCP port that nothing listens on, outside the range the kernel hands out
# to outgoing connections, and not among the ports given as arguments.
_slurm_free_port() {
  local lo=20000 hi eph_lo used=" " line port p f
  read -r eph_lo _ </proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || eph_lo=32768
  hi=$((eph_lo - 1))
  [ "$hi" -gt "$lo" ] || { lo=1024; hi=$((eph_lo - 1)); }
  for f in /proc/net/tcp /proc/net/tcp6; do
    [ -r "$f" ] || continue
    while read -r _ line _; do
      port=${line##*:}
      [[ $port =~ ^[0-9A-Fa-f]{4}$ ]] && used+="$((16#$port)) "
    done <"$f"
  done
  for p in "$@"; do used+="$p "; done
  for _ in $(seq 200); do
    port=$((lo + (RANDOM * 32768 + RANDOM) % (hi - lo + 1)))
    [[ $used == *" $port "* ]] || { echo "$port"; return 0; }
  done
  _slurm_say "no free port found in $lo-$hi"
  return 1
}

_slurm_start_munge() {
  local m=$SLURM_TEST_DIR/munge
  mkdir -p "$m"
  # munged refuses a socket folder that other users cannot traverse.
  chmod 711 "$SLURM_TEST_DIR" "$m"
  mungekey --create --keyfile="$m/munge.key" >/dev/null
  chmod 400 "$m/munge.key"
  munged --foreground \
    --socket="$m/munge.socket.2" --key-file="$m/munge.key" \
    --pid-file="$m/munged.pid" --seed-file="$m/munged.seed" \
    --log-file="$SLURM_TEST_DIR/log/munged.log" \
    </dev/null >>"$SLURM_TEST_DIR/log/munged.out" 2>&1 &
  SLURM_PIDS+=($!)
  local _
  for _ in $(seq 100); do
    [ -S "$m/munge.socket.2" ] && return 0
    kill -0 "${SLURM_PIDS[-1]}" 2>/dev/null || break
    sleep 0.05
  done
  _slurm_say "munged did not start"
  _slurm_dump_logs
  return 1
}

_slurm_node_line() {
  local line
  line=$(slurmd -C 2>/dev/null | head -n 1)
  # slurmd -C describes this machine as slurm.conf's NodeName line; keep the
  # hardware fields and put our own name and address.
  line=${line#NodeName=* }
  if [ -n "${SLURM_TEST_CPUS:-}" ]; then
    echo "NodeName=$SLURM_NODE NodeAddr=127.0.0.1 CPUs=$SLURM_TEST_CPUS State=UNKNOWN"
  elif [[ $line == CPUs=* ]]; then
    echo "NodeName=$SLURM_NODE NodeAddr=127.0.0.1 $line State=UNKNOWN"
  else
    echo "NodeName=$SLURM_NODE NodeAddr=127.0.0.1 CPUs=$(nproc) State=UNKNOWN"
  fi
}

_slurm_write_conf() {
  local ctld_port=$1 slurmd_port=$2 d=$SLURM_TEST_DIR
  cat >"$d/slurm.conf" <<EOF
# Private test cluster; written by tests/slurm/private_slurm.sh
ClusterName=aggtest
SlurmctldHost=localhost(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$d/munge/munge.socket.2
StateSaveLocation=$d/state
SlurmdSpoolDir=$d/spool
SlurmctldPidFile=$d/pid/slurmctld.pid
SlurmdPidFile=$d/pid/slurmd.pid
SlurmctldLogFile=$d/log/slurmctld.log
SlurmdLogFile=$d/log/slurmd.log
SlurmctldDebug=info
SlurmdDebug=info
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
MailProg=/bin/true
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
SchedulerType=sched/backfill
SchedulerParameters=batch_sched_delay=0
ReturnToService=2
MinJobAge=3600
KillWait=5
$(_slurm_node_line)
PartitionName=test Nodes=ALL Default=YES MaxTime=INFINITE State=UP
EOF
}

# Starts slurmctld and slurmd on two new free ports; status 1 if either dies.
_slurm_start_daemons() {
  local d=$SLURM_TEST_DIR ctld_port slurmd_port
  ctld_port=$(_slurm_free_port) || return 1
  slurmd_port=$(_slurm_free_port "$ctld_port") || return 1
  _slurm_write_conf "$ctld_port" "$slurmd_port"
  mkdir -p "$d/spool"
  slurmctld -D -i -f "$d/slurm.conf" </dev/null >>"$d/log/slurmctld.out" 2>&1 &
  SLURM_PIDS+=($!)
  local _
  # scontrol retries a refused connection for seconds: ask only while the
  # controller runs (it ends at once when its port is taken), briefly.
  for _ in $(seq 100); do
    kill -0 "${SLURM_PIDS[-1]}" 2>/dev/null || { _slurm_say "slurmctld ended"; return 1; }
    SLURM_CONF=$d/slurm.conf timeout 2 scontrol ping </dev/null 2>/dev/null | grep -q 'is UP' && break
    sleep 0.05
  done
  slurmd -D -N "$SLURM_NODE" -f "$d/slurm.conf" </dev/null >>"$d/log/slurmd.out" 2>&1 &
  SLURM_PIDS+=($!)
}

# True while the process runs; an ended process whose parent has not yet
# collected it (a zombie) counts as ended.
slurm_pid_alive() {
  local stat
  read -r stat 2>/dev/null <"/proc/$1/stat" || return 1
  stat=${stat##*) }
  [ "${stat%% *}" != Z ]
}

# Stops processes by PID: TERM, then KILL after a bounded wait.
_slurm_kill_pids() {
  local pid _ alive
  for pid in "$@"; do kill -TERM "$pid" 2>/dev/null || true; done
  for _ in $(seq 100); do
    alive=0
    for pid in "$@"; do slurm_pid_alive "$pid" && alive=1; done
    [ $alive -eq 0 ] && break
    sleep 0.05
  done
  for pid in "$@"; do kill -KILL "$pid" 2>/dev/null || true; done
  for pid in "$@"; do wait "$pid" 2>/dev/null || true; done
}

_slurm_node_state() {
  _slurm_client scontrol -o show node "$SLURM_NODE" 2>/dev/null |
    grep -o 'State=[A-Z_+]*' | head -n 1 | cut -d= -f2
}

slurm_start() {
  command -v slurmctld >/dev/null 2>&1 || { _slurm_say "slurmctld is not installed"; return 1; }
  # The daemons run as root so that slurmd may start the jobs.
  [ "$(id -u)" -eq 0 ] || { _slurm_say "a private Slurm needs root"; return 1; }
  local t0=$SECONDS
  local t0ns base=${TMPDIR:-/tmp}
  t0ns=$(date +%s%N)
  # munged's and slurmd's sockets live in the folder (slurmd's as
  # spool/node1_JOB.STEP), and a socket's path holds at most 107 bytes.
  [ ${#base} -le 48 ] || base=/tmp
  SLURM_TEST_DIR=$(mktemp -d "$base/private-slurm.XXXXXX")
  mkdir -p "$SLURM_TEST_DIR"/{log,state,spool,pid}
  # Names of our own, whatever this machine is called and whether its name
  # resolves: slurmctld takes "localhost" as itself, slurmd is told its node
  # name, and both talk over 127.0.0.1.
  SLURM_NODE=node1
  export SLURM_CONF=$SLURM_TEST_DIR/slurm.conf
  # Variables from an outer Slurm job would mislead sbatch and the daemons.
  unset SLURM_JOB_ID SLURM_JOBID SLURM_ARRAY_JOB_ID SLURM_ARRAY_TASK_ID
  trap '_slurm_exit_trap' EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  _slurm_start_munge || return 1
  local attempt state bound=${SLURM_START_SECONDS:-60}
  for attempt in 1 2 3; do
    if _slurm_start_daemons; then
      while [ $((SECONDS - t0)) -lt "$bound" ]; do
        state=$(_slurm_node_state)
        [ "$state" = IDLE ] && break 2
        if ! kill -0 "${SLURM_PIDS[1]}" 2>/dev/null || ! kill -0 "${SLURM_PIDS[2]}" 2>/dev/null; then
          break
        fi
        sleep 0.1
      done
    fi
    # A port taken between the choice and the bind, or a daemon that died:
    # start both again on other ports.
    _slurm_say "start attempt $attempt failed (node state: ${state:-none})"
    _slurm_dump_logs
    _slurm_kill_pids "${SLURM_PIDS[@]:1}"
    SLURM_PIDS=("${SLURM_PIDS[0]}")
    rm -rf "${SLURM_TEST_DIR:?}/state"/* "${SLURM_TEST_DIR:?}/spool"/*
    [ $((SECONDS - t0)) -lt "$bound" ] || break
  done
  if [ "${state:-}" != IDLE ]; then
    _slurm_say "the node did not become idle"
    return 1
  fi
  local ms=$((($(date +%s%N) - t0ns) / 1000000))
  _slurm_say "node $SLURM_NODE idle after $ms ms (folder $SLURM_TEST_DIR, PIDs ${SLURM_PIDS[*]})"
}

slurm_submit() {
  local out
  out=$(_slurm_client sbatch --parsable "$@") || { _slurm_say "sbatch $* failed"; return 1; }
  echo "${out%%;*}"
}

# One line per job or array task: "ID STATE EXIT REASON". Pending array
# tasks that have not been split off yet show as one line, e.g. "12_[3-4]".
slurm_tasks() {
  local line id state exit reason
  _slurm_client scontrol -o show job "$1" 2>/dev/null | while read -r line; do
    id="" state="" exit="" reason=""
    [[ $line =~ (^|\ )JobId=([0-9]+) ]] && id=${BASH_REMATCH[2]}
    if [[ $line =~ \ ArrayJobId=([0-9]+)\ ArrayTaskId=([^ ]+) ]]; then
      id=${BASH_REMATCH[1]}_${BASH_REMATCH[2]}
      [[ $id == *[-,%]* ]] && id=${id%%_*}_[${id#*_}]
    fi
    [[ $line =~ \ JobState=([A-Z_]+) ]] && state=${BASH_REMATCH[1]}
    [[ $line =~ \ ExitCode=([0-9]+:[0-9]+) ]] && exit=${BASH_REMATCH[1]}
    [[ $line =~ \ Reason=([^ ]+) ]] && reason=${BASH_REMATCH[1]}
    echo "$id $state $exit $reason"
  done
}

slurm_task_state() { slurm_tasks "$1" | awk -v id="$1" '$1 == id || NR == 1 && id !~ /_/ { print $2; exit }'; }
slurm_task_exit() { slurm_tasks "$1" | awk -v id="$1" '$1 == id || NR == 1 && id !~ /_/ { print $3; exit }'; }

# A task is over when its state is final, or when it waits for a dependency
# that can never be met (Slurm keeps such a job pending).
_slurm_job_over() {
  local out
  out=$(slurm_tasks "$1")
  [ -n "$out" ] || return 1
  ! awk '$2 !~ /^(COMPLETED|FAILED|CANCELLED|TIMEOUT|NODE_FAIL|PREEMPTED|BOOT_FAIL|DEADLINE|OUT_OF_MEMORY)$/ &&
         !($2 == "PENDING" && $4 == "DependencyNeverSatisfied") { found = 1 } END { exit !found }' <<<"$out"
}

slurm_wait() {
  local bound=$1 t0=$SECONDS job
  shift
  for job in "$@"; do
    until _slurm_job_over "$job"; do
      if [ $((SECONDS - t0)) -ge "$bound" ]; then
        _slurm_say "job $job not over after $bound s:"
        slurm_tasks "$job" >&2
        _slurm_dump_logs
        return 1
      fi
      sleep 0.2
    done
  done
}

_slurm_dump_logs() {
  local f
  for f in "$SLURM_TEST_DIR"/log/*; do
    [ -s "$f" ] || continue
    echo "---- last lines of $f" >&2
    tail -n 15 "$f" >&2
  done
}

# Processes of this cluster that the daemons left behind: job steps and the
# job scripts they run, found by our SLURM_CONF in their environment (read
# with builtins only, so that the scan sees no helper processes of its own).
_slurm_leftover_pids() {
  local p e env ours job comm
  for p in /proc/[0-9]*; do
    [ "${p#/proc/}" = "$$" ] && continue
    mapfile -d "" env 2>/dev/null <"$p/environ" || continue
    ours=0 job=0
    for e in "${env[@]}"; do
      [ "$e" = "SLURM_CONF=$SLURM_CONF" ] && ours=1
      [[ $e == SLURM_JOB_ID=* ]] && job=1
    done
    [ $ours -eq 1 ] || continue
    comm=""
    read -r comm 2>/dev/null <"$p/comm" || true
    if [ $job -eq 1 ] || [ "$comm" = slurmstepd ]; then
      echo "${p#/proc/}"
    fi
  done
}

slurm_stop() {
  [ "$_slurm_stopped" -eq 0 ] && [ -n "$SLURM_TEST_DIR" ] || return 0
  _slurm_stopped=1
  # slurmd does not end running job steps when it stops: cancel first.
  if [ ${#SLURM_PIDS[@]} -ge 3 ] && kill -0 "${SLURM_PIDS[1]}" 2>/dev/null; then
    _slurm_client scancel --full --quiet --user="$(id -un)" 2>/dev/null || true
    local _
    for _ in $(seq 100); do
      [ -z "$(_slurm_client squeue -h -t RUNNING,COMPLETING -o %i 2>/dev/null)" ] && break
      sleep 0.1
    done
  fi
  # Daemons in reverse order: slurmd, slurmctld, then munged.
  local pids=() n
  for ((n = ${#SLURM_PIDS[@]} - 1; n >= 0; n--)); do pids+=("${SLURM_PIDS[n]}"); done
  [ ${#pids[@]} -gt 0 ] && _slurm_kill_pids "${pids[@]}"
  mapfile -t pids < <(_slurm_leftover_pids)
  if [ ${#pids[@]} -gt 0 ]; then
    _slurm_say "stopping processes left by the jobs: ${pids[*]}"
    _slurm_kill_pids "${pids[@]}"
  fi
  if [ "${SLURM_KEEP:-0}" = 1 ]; then
    _slurm_say "kept $SLURM_TEST_DIR"
  else
    rm -rf "${SLURM_TEST_DIR:?}"
  fi
}

_slurm_exit_trap() {
  local rc=$?
  # A failing script shows what the daemons said before the folder goes.
  [ "$rc" -eq 0 ] || [ "$_slurm_stopped" -ne 0 ] || _slurm_dump_logs
  slurm_stop
  exit "$rc"
}
