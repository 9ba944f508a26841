#!/usr/bin/env bash
# A one-node Slurm cluster on this machine, for trying quarn-farm and for its tests: munged,
# slurmctld and slurmd run as root, configured in a private folder, with no systemd.
# Usage: scripts/slurm-local.sh start|stop|status
# Slurm's commands then need the configuration: export SLURM_CONF=<folder>/slurm.conf (start
# prints the line). The folder is $QUARN_SLURM_DIR, /run/quarn-slurm by default.
set -euo pipefail

dir="${QUARN_SLURM_DIR:-/run/quarn-slurm}"
conf="$dir/slurm.conf"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

say() { echo "slurm-local: $*" >&2; }

alive() { # pid file
    [ -f "$1" ] && kill -0 "$(cat "$1")" 2>/dev/null
}

write_config() {
    local host cpus
    host="$(hostname -s)"
    cpus="$(nproc)"
    mkdir -p "$dir/state" "$dir/spool" "$dir/munge"
    chmod 700 "$dir" "$dir/munge"
    cat > "$conf" <<EOF
# Written by scripts/slurm-local.sh: one node, this host, everything as root.
ClusterName=quarn-local
SlurmctldHost=$host(127.0.0.1)
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$dir/munge/munge.socket.2
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
SchedulerType=sched/backfill
MpiDefault=none
SwitchType=switch/none
JobCompType=jobcomp/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
ReturnToService=2
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
SlurmctldLogFile=$dir/slurmctld.log
SlurmdLogFile=$dir/slurmd.log
NodeName=$host NodeAddr=127.0.0.1 CPUs=$cpus State=UNKNOWN
PartitionName=local Nodes=$host Default=YES MaxTime=INFINITE State=UP OverSubscribe=NO
EOF
}

start() {
    if [ "$(id -u)" -ne 0 ]; then
        say "the one-node cluster runs its daemons as root: run this as root"
        exit 1
    fi
    if ! command -v slurmctld >/dev/null || ! command -v munged >/dev/null; then
        "$here/install-deps.sh" slurm-wlm munge
    fi
    if alive "$dir/slurmctld.pid" && alive "$dir/slurmd.pid" && alive "$dir/munge/munged.pid"; then
        say "already running (config $conf)"
        echo "export SLURM_CONF=$conf"
        return 0
    fi
    stop quiet
    write_config
    # munged's own run folder, which systemd would make; a key of this cluster's own.
    mkdir -p /run/munge
    if [ ! -f "$dir/munge/munge.key" ]; then
        head -c 1024 /dev/urandom > "$dir/munge/munge.key"
        chmod 600 "$dir/munge/munge.key"
    fi
    munged --force --key-file="$dir/munge/munge.key" --socket="$dir/munge/munge.socket.2" \
        --pid-file="$dir/munge/munged.pid" --log-file="$dir/munge/munged.log" \
        --seed-file="$dir/munge/munged.seed"
    slurmctld -f "$conf"
    slurmd -f "$conf"
    export SLURM_CONF="$conf"
    # The node reports in within seconds; the controller then takes jobs.
    for _ in $(seq 1 60); do
        if state="$(sinfo -h -o %t 2>/dev/null)" && [[ "$state" == idle* ]]; then
            say "one-node cluster up on $(hostname -s) (config $conf)"
            echo "export SLURM_CONF=$conf"
            return 0
        fi
        sleep 1
    done
    say "the node did not come up within a minute; see $dir/slurmctld.log and $dir/slurmd.log"
    stop quiet
    exit 1
}

stop() {
    local pidfile pid
    for pidfile in "$dir/slurmd.pid" "$dir/slurmctld.pid" "$dir/munge/munged.pid"; do
        alive "$pidfile" || continue
        pid="$(cat "$pidfile")"
        kill "$pid" 2>/dev/null || true
        for _ in $(seq 1 50); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -0 "$pid" 2>/dev/null && kill -9 "$pid" 2>/dev/null || true
        rm -f "$pidfile"
    done
    [ "${1:-}" = quiet ] || say "stopped"
}

status() {
    if alive "$dir/slurmctld.pid" && alive "$dir/slurmd.pid"; then
        say "running (config $conf)"
        echo "export SLURM_CONF=$conf"
    else
        say "not running"
        return 1
    fi
}

case "${1:-}" in
    start) start ;;
    stop) stop ;;
    status) status ;;
    *)
        echo "Usage: $0 start|stop|status" >&2
        exit 2
        ;;
esac
