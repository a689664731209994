#!/bin/bash
# Merges the manifest parts that the shards of an ensemble wrote into DIR.
#
#   sbatch --dependency=afterok:ARRAY_JOB_ID cluster/slurm/join.sbatch DIR [--hdf5 FILE]
#
# runs `aggtool join DIR [--hdf5 FILE]` once every task of the array has
# succeeded; the join reports aggregates that are missing or built twice
# (exit status 3) and then writes nothing. cluster/slurm/submit.sh submits it
# after the array. AGGTOOL names the executable (default: aggtool on the
# PATH of the job).
#SBATCH --job-name=aggregates-join
#SBATCH --nodes=1
#SBATCH --ntasks=1
#SBATCH --cpus-per-task=1
set -euo pipefail

if [ $# -lt 1 ] || [ -z "$1" ]; then
  echo "usage: sbatch join.sbatch DIR [--hdf5 FILE]" >&2
  exit 1
fi
aggtool=${AGGTOOL:-aggtool}
command -v "$aggtool" >/dev/null 2>&1 || {
  echo "join.sbatch: cannot run '$aggtool' on $(hostname); put aggtool on the PATH or set AGGTOOL" >&2
  exit 1
}
exec "$aggtool" join "$@"
