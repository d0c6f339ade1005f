#!/bin/bash
# One array task per slice of the corpus listed in a NeMo manifest. Submit from the folder that
# holds logs/: Slurm opens --output before the script runs, so logs/ must exist already.
#   mkdir -p logs && sbatch denoise-array.sbatch
# SLICES must be the size of --array (0 to SLICES-1). Resubmitting the same script after a failure
# or time-out redoes only what is missing; `sbatch --array=5 denoise-array.sbatch` redoes slice 5.
#SBATCH --job-name=denoise
#SBATCH --array=0-15
#SBATCH --cpus-per-task=4
#SBATCH --time=04:00:00
#SBATCH --output=logs/denoise-%A_%a.out
set -euo pipefail
slices=${SLICES:-16}
corpus_manifest=${CORPUS_MANIFEST:-corpus/train_manifest.json}
cleaned=${CLEANED:-/scratch/cleaned}
srun sonoloom-denoise -q -n -j "$SLURM_CPUS_PER_TASK" \
  --files-from "$corpus_manifest" --shard "$SLURM_ARRAY_TASK_ID/$slices" \
  --manifest "logs/cleaned-$SLURM_ARRAY_TASK_ID.jsonl" -o "$cleaned"
