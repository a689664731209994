#!/bin/bash
# One shard of an ensemble of aggregates per task of a Slurm job array.
#
#   sbatch [--array=1-M] [--cpus-per-task=C] cluster/slurm/ensemble.sbatch DIR [batch options]
#
# Task K of an array of M tasks runs
#
#   aggtool batch [batch options] --out DIR --shard K/M --jobs C
#
# so that the M tasks together build every seed of the ensemble once, each
# task with C worker threads (its --cpus-per-task), all into the shared
# folder DIR, each with its own part of the manifest (DIR/manifest.part-K.csv
# and .jsonl). Shard K builds the seeds whose place in the seed list (counted
# from 0, across the rows of a sweep) modulo M is K-1. When every task has
# succeeded, `aggtool join DIR` merges the parts (cluster/slurm/join.sbatch);
# cluster/slurm/submit.sh submits both, the join depending on the array.
#
# The batch options are those of `aggtool batch` (--npart, --kf, --df,
# --mode, --seeds, --nsamp, --tol, or --sweep FILE, ...), except --out,
# --shard and --jobs, which this script sets, and --hdf5 (a shard holds only
# some of the batch: give it to the join) and --until-ok (a shard cannot
# tell when the others have enough).
#
# Settings (environment, passed on by sbatch):
#   AGGTOOL  the aggtool executable (default: aggtool on the PATH of the task)
#   SHARDS   the number of shards M. Needed when the array holds only some of
#            the shards, such as a rerun of the failed ones (--array=3,7):
#            Slurm then counts the tasks of the new array, not the shards.
#            Without it, the array must be the whole 1-M.
#
# A task that is killed (time limit, scancel, a lost node) leaves only
# complete files and rows; run it again with the same options and SHARDS and
# it builds what is missing.
#
# The lines below are defaults; options given to sbatch override them.
#SBATCH --job-name=aggregates
#SBATCH --array=1-4
#SBATCH --nodes=1
#SBATCH --ntasks=1
#SBATCH --cpus-per-task=1
set -euo pipefail

die() {
  echo "ensemble.sbatch: $*" >&2
  exit 1
}

[ -n "${SLURM_ARRAY_TASK_ID:-}" ] ||
  die "not a task of a job array; submit with sbatch --array=1-M"
[ -n "${1:-}" ] || die "usage: sbatch ensemble.sbatch DIR [batch options]"
dir=$1
shift
for arg in "$@"; do
  case $arg in
    --out | --out=* | --shard | --shard=* | --jobs | --jobs=*)
      die "${arg%%=*} is set by this script; leave it out of the batch options" ;;
    --check) die "--check would build nothing" ;;
    --hdf5 | --hdf5=*)
      die "--hdf5 goes to the join (join.sbatch DIR --hdf5 FILE; submit.sh does so)" ;;
  esac
done

if [ -n "${SHARDS:-}" ]; then
  shards=$SHARDS
elif [ "${SLURM_ARRAY_TASK_MIN:-}" = 1 ] && [ "${SLURM_ARRAY_TASK_MAX:-}" = "${SLURM_ARRAY_TASK_COUNT:-}" ]; then
  shards=$SLURM_ARRAY_TASK_COUNT
else
  die "the array holds tasks ${SLURM_ARRAY_TASK_MIN:-?}-${SLURM_ARRAY_TASK_MAX:-?}, not 1-M; set SHARDS=M"
fi
[[ $shards =~ ^[1-9][0-9]*$ ]] || die "SHARDS must be a positive whole number, not '$shards'"
[ "$SLURM_ARRAY_TASK_ID" -le "$shards" ] ||
  die "task $SLURM_ARRAY_TASK_ID is beyond the $shards shards"

aggtool=${AGGTOOL:-aggtool}
command -v "$aggtool" >/dev/null 2>&1 ||
  die "cannot run '$aggtool' on $(hostname); put aggtool on the PATH or set AGGTOOL"

echo "shard $SLURM_ARRAY_TASK_ID/$shards of $dir on $(hostname) with --jobs ${SLURM_CPUS_PER_TASK:-1}" >&2
exec "$aggtool" batch "$@" --out "$dir" \
  --shard "$SLURM_ARRAY_TASK_ID/$shards" --jobs "${SLURM_CPUS_PER_TASK:-1}"
