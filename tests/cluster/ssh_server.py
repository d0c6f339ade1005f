"""An sshd of the test's own on 127.0.0.1 and a free port, with a generated host key and user key,
and the client configuration that reaches it under the host names host1 and host2."""

import getpass
import os

from processes import Daemon, Services, free_port, run, tail, wait_until

SERVER_CONFIGURATION = """\
ListenAddress 127.0.0.1
Port {port}
HostKey {folder}/host_key
PidFile {folder}/sshd.pid
AuthorizedKeysFile {folder}/authorized_keys
AuthenticationMethods publickey
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
AllowUsers {user}
UsePAM no
# The keys lie under /tmp, which is open to all.
StrictModes no
MaxStartups 64
MaxSessions 64
LogLevel VERBOSE
"""

CLIENT_CONFIGURATION = """\
Host host1 host2
  HostName 127.0.0.1
  Port {port}
  User {user}
  IdentityFile {folder}/user_key
  IdentitiesOnly yes
  BatchMode yes
  StrictHostKeyChecking yes
  UserKnownHostsFile {folder}/known_hosts
  GlobalKnownHostsFile /dev/null
"""

PRIVILEGE_SEPARATION_FOLDER = "/run/sshd"  # built into Debian's sshd


class SshServer(Services):
    def __init__(self, folder):
        self.folder = folder
        self.daemon = None
        self.client_configuration = os.path.join(folder, "ssh_config")

    @property
    def ssh_command(self):
        return f"ssh -F {self.client_configuration}"

    def _start(self):
        os.makedirs(self.folder, mode=0o700)
        # Left in place afterwards, as the system's sshd leaves it: another test run's server may
        # still need it.
        os.makedirs(PRIVILEGE_SEPARATION_FOLDER, mode=0o755, exist_ok=True)
        for key in ("host_key", "user_key"):
            run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", key, "-f",
                 os.path.join(self.folder, key)])
        port = free_port()
        user = getpass.getuser()
        with open(os.path.join(self.folder, "user_key.pub")) as public:
            user_key = public.read()
        with open(os.path.join(self.folder, "authorized_keys"), "w") as file:
            file.write(user_key)
        with open(os.path.join(self.folder, "host_key.pub")) as public:
            host_key = " ".join(public.read().split()[:2])
        with open(os.path.join(self.folder, "known_hosts"), "w") as file:
            file.write(f"[127.0.0.1]:{port} {host_key}\n")
        for name, text in (("sshd_config", SERVER_CONFIGURATION),
                           ("ssh_config", CLIENT_CONFIGURATION)):
            with open(os.path.join(self.folder, name), "w") as file:
                file.write(text.format(port=port, user=user, folder=self.folder))
        server_configuration = os.path.join(self.folder, "sshd_config")
        run(["/usr/sbin/sshd", "-t", "-f", server_configuration])
        self.daemon = Daemon("sshd", ["/usr/sbin/sshd", "-D", "-e", "-f", server_configuration],
                             os.path.join(self.folder, "sshd.log"))
        wait_until(self._answers, 20, "sshd to accept the generated user key", interval=0.2)

    def _answers(self):
        self.daemon.check_running()
        return run(["ssh", "-F", self.client_configuration, "host1", "true"], check=False,
                   timeout=20).returncode == 0

    def log(self):
        return tail(os.path.join(self.folder, "sshd.log"))

    def stop(self):
        if self.daemon:
            self.daemon.stop()
            self.daemon = None
