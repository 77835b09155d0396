#!/usr/bin/env bash
# The README's Slurm recipe, its commands taken from the README itself, on a
# one-node cluster started here: the pieces as a job array, the join as a
# dependent job cancelled when a task fails, the failed piece run again, and
# the joined file compared with one render of the clip.
# Usage: slurm_recipe_test.sh README HOST_DIR. Exit 77: skipped.
set -u
readme=$(realpath "$1")
host_dir=$2
for tool in slurmctld slurmd munged sbatch squeue sinfo ffmpeg; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (Debian: slurm-wlm, munge)"; exit 77; }
done
[ "$(id -u)" -eq 0 ] || { echo "SKIP: the cluster's daemons run as root"; exit 77; }

work=$(mktemp -d)
source "$(dirname "$0")/slurm_cluster.sh" "$work/cluster"
trap 'stop_cluster; rm -rf "$work"' EXIT
start_cluster || exit 1
export PATH=$host_dir:$PATH
cd "$work" || exit 1

# The README's code blocks: the one holding `marker`, as it stands.
block() {
  awk -v marker="$1" '
    /^```/ { if (inside) { if (found) { printf "%s", text; exit } inside = 0; text = "" } else inside = 1; next }
    inside { text = text $0 "\n"; if (index($0, marker)) found = 1 }' "$readme"
}
block '#SBATCH --array' > pieces.sh
block 'sbatch --parsable pieces.sh' > submit.sh
block 'missing=$(' > rerun.sh
for f in pieces.sh submit.sh rerun.sh; do [ -s "$f" ] || { echo "FAIL: no $f in the README"; exit 1; }; done

wait_for_jobs() {
  for _ in $(seq 1 240); do
    [ -z "$(squeue -h 2>/dev/null)" ] && return 0
    sleep 0.5
  done
  echo "FAIL: jobs still queued:"; squeue; return 1
}
fail() { echo "FAIL: $*"; tail -n 3 slurm-*.out 2>/dev/null; exit 1; }

ffmpeg -v error -f lavfi -i testsrc2=size=32x24:rate=10:duration=2 -f lavfi -i sine=duration=2 \
  -c:v ffv1 -c:a pcm_s16le clip.mkv || exit 1
sed -i 's/^exec vfx render quicksoft /&--codec ffv1 /' pieces.sh
vfx render quicksoft --codec ffv1 -i clip.mkv -o single.mkv -j 1 -q || exit 1

# The second task fails: its output's name is taken by a folder.
mkdir piece2.mkv
sh submit.sh > submitted || fail "submitting"
wait_for_jobs || exit 1
[ -f piece1.mkv ] && [ -f piece3.mkv ] || fail "pieces 1 and 3 were not rendered"
[ -f soft.mkv ] && fail "the join ran although a task failed"
rmdir piece2.mkv
sh rerun.sh > resubmitted || fail "submitting again"
wait_for_jobs || exit 1
[ -f soft.mkv ] || fail "no joined file after the rerun"

frames() { ffmpeg -v error -i "$1" -map 0 -f framemd5 - | grep -v '^#'; }
[ "$(frames soft.mkv)" = "$(frames single.mkv)" ] || fail "the joined file differs from one render"
[ -n "$(frames single.mkv)" ] || fail "no frames"
echo "the README's Slurm recipe: pieces, a failed task, its rerun and the join match one render"
