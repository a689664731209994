#!/bin/bash
# Submits an ensemble of aggregates to Slurm: a job array with one task per
# shard (cluster/slurm/ensemble.sbatch) and a join that runs when every task
# has succeeded (cluster/slurm/join.sbatch).
#
#   cluster/slurm/submit.sh DIR [batch options]
#
# for example
#
#   SHARDS=16 CPUS=8 cluster/slurm/submit.sh runs/soot \
#     --npart 2000 --kf 4.5 --df 1.8 --mode cca --seeds 1-4000
#
# or a grid of laws, one batch per row of a sweep file (see docs/clusters.md):
#
#   SHARDS=32 CPUS=4 cluster/slurm/submit.sh runs/grid --sweep grid.csv
#
# The batch options are those of `aggtool batch`, except --out (DIR),
# --shard and --jobs (set per task) and --until-ok (shards cannot tell when
# the others have enough). --hdf5 FILE goes to the join, which writes the
# file once every shard is done. Before anything is submitted, aggtool
# checks the options and DIR as the tasks will (`aggtool batch ... --check`):
# settings out of range, a DIR of other options or of another SHARDS are
# refused here rather than in every task. Settings (environment):
#
#   SHARDS   number of shards, the tasks of the array (default 4)
#   TASKS    the shards to submit, as sbatch's --array takes them (default
#            1-SHARDS); to rerun the shards that failed, e.g. TASKS=3,7, with
#            the same SHARDS and the same options. "1-SHARDS%P" runs at most P
#            at a time.
#   CPUS     CPUs of each task: --cpus-per-task, and so aggtool's --jobs (default 1)
#   AGGTOOL  the aggtool executable (default: aggtool on the PATH); given to
#            the jobs as an absolute path, so it must be reachable at that
#            path on the compute nodes
#   LOGDIR   folder for the jobs' output files, aggregates-JOB_TASK.out and
#            aggregates-join-JOB.out (default: DIR/logs, in the ensemble's
#            folder, never the folder submit.sh is run from)
#   CHECK    "no" skips the check (for an aggtool that cannot run on the
#            submitting machine)
#
# sbatch's own environment variables (SBATCH_PARTITION, SBATCH_ACCOUNT,
# SBATCH_TIMELIMIT, SBATCH_QOS, ...) apply to both jobs. The jobs are given
# the submitting environment (--export=ALL) with SHARDS and AGGTOOL set.
#
# Prints two lines, the job id third on each:
#   ensemble job 1234 (shards 1-16 of 16, 8 CPUs each) in /abs/runs/soot
#   join job 1235 (runs when every shard has succeeded)
# If a shard fails, Slurm cancels the join (--kill-on-invalid-dep=yes).
#
# Exit status: 0 submitted, 1 bad usage or settings, 2 sbatch failed.
set -euo pipefail

here=$(cd "$(dirname "$(readlink -f "$0")")" && pwd)

usage() {
  sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$0"
}
die() {
  echo "submit.sh: $*" >&2
  exit 1
}

case ${1:-} in
  "") usage >&2; exit 1 ;;
  -h | --help) usage; exit 0 ;;
esac
dir=$1
shift
batch=() join_options=()
while [ $# -gt 0 ]; do
  case $1 in
    --out | --out=* | --shard | --shard=* | --jobs | --jobs=*)
      die "${1%%=*} is set for each task; leave it out of the batch options" ;;
    --check) die "--check: the options are checked before anything is submitted anyway" ;;
    --hdf5)
      [ $# -ge 2 ] || die "--hdf5 needs a file"
      join_options=(--hdf5 "$2")
      shift ;;
    --hdf5=*) join_options=(--hdf5 "${1#--hdf5=}") ;;
    *) batch+=("$1") ;;
  esac
  shift
done
case $dir in
  /*) ;;
  *) dir=$PWD/$dir ;;
esac

shards=${SHARDS:-4}
[[ $shards =~ ^[1-9][0-9]*$ ]] || die "SHARDS must be a positive whole number, not '$shards'"
cpus=${CPUS:-1}
[[ $cpus =~ ^[1-9][0-9]*$ ]] || die "CPUS must be a positive whole number, not '$cpus'"
tasks=${TASKS:-1-$shards}

# TASKS: a list of indices and ranges (with an optional :step), then an
# optional %limit; every index within 1-SHARDS.
list=${tasks%\%*}
if [ "$list" != "$tasks" ]; then
  [[ ${tasks##*%} =~ ^[1-9][0-9]*$ ]] || die "bad limit in TASKS='$tasks'"
fi
IFS=, read -ra items <<<"$list"
[ ${#items[@]} -gt 0 ] || die "TASKS is empty"
for item in "${items[@]}"; do
  [[ $item =~ ^([0-9]+)(-([0-9]+)(:[1-9][0-9]*)?)?$ ]] ||
    die "TASKS='$tasks' is not a list of shards such as 1-$shards or 3,7"
  first=$((10#${BASH_REMATCH[1]}))
  last=$((10#${BASH_REMATCH[3]:-$first}))
  if [ "$first" -lt 1 ] || [ "$first" -gt "$last" ] || [ "$last" -gt "$shards" ]; then
    die "TASKS='$tasks' names shards outside 1-$shards"
  fi
done

aggtool=${AGGTOOL:-aggtool}
if [[ $aggtool != */* ]]; then
  aggtool=$(command -v "$aggtool") || die "aggtool is not on the PATH; set AGGTOOL to its path"
fi
aggtool=$(readlink -f "$aggtool") || die "cannot find '$aggtool'"
if [ ! -f "$aggtool" ] || [ ! -x "$aggtool" ]; then
  die "'$aggtool' is not an executable file"
fi
# sbatch's --export takes a comma-separated list.
[[ $aggtool != *,* ]] || die "the path of aggtool must not hold a comma: $aggtool"

if [ "${CHECK:-yes}" != no ]; then
  "$aggtool" batch "${batch[@]}" --out "$dir" --shard "1/$shards" --jobs 1 --check </dev/null ||
    die "aggtool refused the options or the folder (see above); nothing was submitted"
fi

logdir=${LOGDIR:-$dir/logs}
case $logdir in
  /*) ;;
  *) logdir=$PWD/$logdir ;;
esac
[[ $logdir != *%* ]] || die "LOGDIR must not hold a %"
mkdir -p "$logdir" || die "cannot make the folder of the logs, $logdir"
log_array=(--output="$logdir/%x-%A_%a.out")
log_join=(--output="$logdir/%x-%j.out")

submit() {
  local out
  out=$(sbatch --parsable "$@" </dev/null) || {
    echo "submit.sh: sbatch failed" >&2
    exit 2
  }
  echo "${out%%;*}"
}

array=$(submit --array="$tasks" --cpus-per-task="$cpus" \
  --export="ALL,SHARDS=$shards,AGGTOOL=$aggtool" "${log_array[@]}" \
  "$here/ensemble.sbatch" "$dir" "${batch[@]}")
plural=s
[ "$cpus" -eq 1 ] && plural=""
echo "ensemble job $array (shards $tasks of $shards, $cpus CPU$plural each) in $dir"

join=$(submit --dependency="afterok:$array" --kill-on-invalid-dep=yes \
  --export="ALL,AGGTOOL=$aggtool" "${log_join[@]}" \
  "$here/join.sbatch" "$dir" "${join_options[@]}") || {
  echo "submit.sh: the join was not submitted; once the array has succeeded run: sbatch $here/join.sbatch $dir ${join_options[*]}" >&2
  exit 2
}
echo "join job $join (runs when every shard has succeeded)"
