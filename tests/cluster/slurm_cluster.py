"""A one-node Slurm cluster of the test's own: munged with its own key and socket, slurmctld and
slurmd on free ports, every file in one folder. A Slurm already on the machine is left alone: every
command here reads SLURM_CONF, which points at this cluster."""

import os
import re
import socket
import subprocess

from processes import Daemon, Services, free_port, run, tail, wait_until

CONFIGURATION = """\
ClusterName=sonoloomtest
SlurmctldHost={host}(127.0.0.1)
SlurmctldPort={controller_port}
SlurmdPort={node_port}
AuthType=auth/munge
AuthInfo=socket={munge_socket}
CredType=cred/munge
SlurmUser=root
SlurmdUser=root
StateSaveLocation={folder}/state
SlurmdSpoolDir={folder}/spool
SlurmctldPidFile={folder}/run/slurmctld.pid
SlurmdPidFile={folder}/run/slurmd.pid
SlurmctldLogFile={folder}/slurmctld.log
SlurmdLogFile={folder}/slurmd.log
MailProg=/bin/true
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerType=sched/builtin
SwitchType=switch/none
MpiDefault=none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
ReturnToService=2
KillWait=5
InactiveLimit=0
# The test claims more CPUs than the machine has: four tasks of the example's four CPUs each run
# side by side.
SlurmdParameters=config_overrides
NodeName={host} NodeAddr=127.0.0.1 CPUs={cpus} State=UNKNOWN
PartitionName=test Nodes={host} Default=YES MaxTime=INFINITE State=UP
"""

ENDED = {"COMPLETED", "FAILED", "CANCELLED", "TIMEOUT", "NODE_FAIL", "OUT_OF_MEMORY", "BOOT_FAIL",
         "DEADLINE", "PREEMPTED"}


class SlurmCluster(Services):
    def __init__(self, folder, cpus=16):
        self.folder = folder
        self.cpus = cpus
        self.host = socket.gethostname().split(".")[0]
        self.daemons = []
        self.configuration = os.path.join(folder, "slurm.conf")

    def environment(self, **extra):
        return {**os.environ, "SLURM_CONF": self.configuration, **extra}

    def _start(self):
        for name, mode in (("run", 0o755), ("state", 0o700), ("spool", 0o700), ("munge", 0o700)):
            os.makedirs(os.path.join(self.folder, name), mode=mode)
        # munged wants its socket's folders open to all (the test's folder too), and its key
        # readable by its owner only.
        os.chmod(self.folder, 0o755)
        key = os.path.join(self.folder, "munge", "munge.key")
        with open(os.open(key, os.O_WRONLY | os.O_CREAT, 0o600), "wb") as file:
            file.write(os.urandom(1024))
        munge_socket = os.path.join(self.folder, "run", "munge.socket")
        munged = self._start_daemon("munged", [
            "munged", "--foreground", f"--socket={munge_socket}", f"--key-file={key}",
            f"--pid-file={self.folder}/run/munged.pid", f"--seed-file={self.folder}/munge/seed",
            f"--log-file={self.folder}/munge/munged.log"])
        wait_until(lambda: munged.check_running() or os.path.exists(munge_socket), 20,
                   "munged's socket")
        with open(self.configuration, "w") as file:
            file.write(CONFIGURATION.format(host=self.host, folder=self.folder,
                                            controller_port=free_port(), node_port=free_port(),
                                            munge_socket=munge_socket, cpus=self.cpus))
        self._start_daemon("slurmctld", ["slurmctld", "-D", "-i"])
        self._start_daemon("slurmd", ["slurmd", "-D", "-N", self.host])
        wait_until(self._node_idle, 60, "the node to be idle in sinfo", interval=0.25)

    def _start_daemon(self, name, argv):
        daemon = Daemon(name, argv, os.path.join(self.folder, f"{name}.out"), self.environment())
        self.daemons.append(daemon)
        return daemon

    def _node_idle(self):
        for daemon in self.daemons:
            daemon.check_running()
        result = run(["sinfo", "-h", "-o", "%T"], check=False, env=self.environment())
        return result.returncode == 0 and result.stdout.strip() == "idle"

    def submit(self, script, array, cwd, environment, wait, options=()):
        """sbatch; with wait, returns (job id, sbatch's status) when every task has ended."""
        argv = ["sbatch", "--parsable", f"--array={array}", *options] + (["--wait"] if wait else [])
        argv.append(script)
        result = run(argv, timeout=600, check=False, cwd=cwd, env=self.environment(**environment))
        match = re.match(r"(\d+)", result.stdout)
        assert match, f"sbatch printed no job id (status {result.returncode}):\n{result.stderr}"
        return int(match.group(1)), result.returncode

    def tasks(self, job):
        """Array index (a range while some are pending) -> (state, exit status) of each task."""
        output = run(["scontrol", "-o", "show", "job", str(job)], env=self.environment()).stdout
        tasks = {}
        for record in output.splitlines():
            fields = dict(re.findall(r"(\w+)=(\S*)", record))
            if fields.get("ArrayJobId") == str(job):
                index = fields["ArrayTaskId"]
                tasks[int(index) if index.isdigit() else index] = (
                    fields["JobState"], int(fields["ExitCode"].split(":")[0]))
        return tasks

    def cancel(self, job, index):
        run(["scancel", f"{job}_{index}"], env=self.environment())

    def wait_for_end(self, job, timeout=300):
        def ended():
            tasks = self.tasks(job)
            return tasks and all(isinstance(index, int) and state in ENDED
                                 for index, (state, _) in tasks.items())

        wait_until(ended, timeout, f"job {job} to end", interval=0.25)

    def logs(self):
        return "\n".join(f"--- {name}:\n{tail(os.path.join(self.folder, name))}"
                         for name in ("slurmctld.log", "slurmd.log"))

    def stop(self):
        """Ends the jobs still queued, then the daemons, the last started first."""
        if self.daemons and all(d.process.poll() is None for d in self.daemons):
            try:
                run(["scancel", "--user", str(os.getuid())], check=False, timeout=30,
                    env=self.environment())
                self.wait_for_end_of_all(30)
            except (AssertionError, subprocess.TimeoutExpired):
                pass  # the daemons are stopped all the same
        for daemon in reversed(self.daemons):
            daemon.stop()
        self.daemons.clear()

    def wait_for_end_of_all(self, timeout):
        wait_until(lambda: not run(["squeue", "-h"], check=False,
                                   env=self.environment()).stdout.strip(),
                   timeout, "the queue to empty", interval=0.25)
