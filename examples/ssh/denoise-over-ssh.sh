#!/bin/sh
# corpus/ into cleaned/ in 32 slices over SSH hosts that share this folder (NFS or the like) and
# have the tool at the same path; 4/host1 runs four slices at a time on host1. Running it again
# after a failure redoes only what is missing.
set -eu
hosts=${HOSTS:-4/host1,4/host2}
slices=${SLICES:-32}
denoise=${DENOISE:-/opt/sonoloom/sonoloom-denoise}
mkdir -p cleaned logs
# --quote: the command's words reach the remote shell as they are here (a path with a space
# stays one word).
parallel --will-cite --quote --sshlogin "$hosts" --workdir "$PWD" \
  "$denoise" -q -j 1 -r -n --shard "{}/$slices" \
  --manifest "logs/shard-{}.jsonl" -o cleaned corpus/ ::: $(seq 0 $((slices - 1)))
