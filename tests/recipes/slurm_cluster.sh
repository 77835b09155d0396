#!/usr/bin/env bash
# A one-node Slurm cluster of our own, for the recipe tests: munge with its
# own key and socket, slurmctld and slurmd on private ports, all under $1.
# Sourced; defines start_cluster and stop_cluster, and exports SLURM_CONF.

cluster_dir=$1

start_cluster() {
  mkdir -p "$cluster_dir"/{state,spool,log,munge}
  chmod 700 "$cluster_dir/munge"
  dd if=/dev/urandom of="$cluster_dir/munge/munge.key" bs=1024 count=1 status=none
  chmod 400 "$cluster_dir/munge/munge.key"
  munged --force --key-file="$cluster_dir/munge/munge.key" --socket="$cluster_dir/munge/munge.socket" \
    --pid-file="$cluster_dir/munge/munged.pid" --log-file="$cluster_dir/log/munged.log" \
    --seed-file="$cluster_dir/munge/munge.seed" || return 1
  # Two ports no other run of this test is likely to hold.
  local port=$((20000 + (RANDOM % 2000) * 2))
  local cpus
  cpus=$(nproc)
  cat > "$cluster_dir/slurm.conf" <<CONF
ClusterName=vfxrecipes
SlurmctldHost=localhost(127.0.0.1)
SlurmctldPort=$port
SlurmdPort=$((port + 1))
SlurmUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$cluster_dir/munge/munge.socket
StateSaveLocation=$cluster_dir/state
SlurmdSpoolDir=$cluster_dir/spool
SlurmctldPidFile=$cluster_dir/slurmctld.pid
SlurmdPidFile=$cluster_dir/slurmd.pid
SlurmctldLogFile=$cluster_dir/log/slurmctld.log
SlurmdLogFile=$cluster_dir/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/affinity
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerType=sched/backfill
JobCompType=jobcomp/none
AccountingStorageType=accounting_storage/none
JobAcctGatherType=jobacct_gather/none
MpiDefault=none
ReturnToService=2
SlurmdTimeout=30
InactiveLimit=0
MinJobAge=300
NodeName=vfxnode NodeAddr=127.0.0.1 NodeHostname=$(hostname -s) CPUs=$cpus State=UNKNOWN
PartitionName=vfx Nodes=vfxnode Default=YES MaxTime=INFINITE State=UP
CONF
  export SLURM_CONF=$cluster_dir/slurm.conf
  slurmctld -f "$SLURM_CONF" || return 1
  slurmd -f "$SLURM_CONF" -N vfxnode || return 1
  local wait
  for wait in $(seq 1 60); do
    sinfo -h -N -o '%T' 2>/dev/null | grep -qx idle && return 0
    sleep 0.5
  done
  echo "the cluster did not come up:" >&2
  tail -5 "$cluster_dir"/log/*.log >&2
  return 1
}

stop_cluster() {
  local file pid
  for file in slurmd.pid slurmctld.pid munge/munged.pid; do
    [ -f "$cluster_dir/$file" ] || continue
    pid=$(cat "$cluster_dir/$file")
    kill "$pid" 2>/dev/null
    for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  done
}
