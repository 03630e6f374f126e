#!/usr/bin/env python3
"""Starts and stops a throw-away vsftpd on a loopback address (127.0.0.1 unless told) for the FTP tests and the benchmark.

    vsftpd_peer.py start <state-dir> [--fsize-kb N] [--pasv MIN-MAX] [--system-ca] [--port N] [--address A]
    vsftpd_peer.py stop  <state-dir>

start: creates a certificate authority and a server certificate for
"localhost" and 127.0.0.1 (openssl), a local user with a random password, no
login shell and a home folder, writes a vsftpd configuration (explicit TLS, session reuse
required on data connections, passive ports in a fixed range) and starts
vsftpd in the background. It waits until the server greets and writes
<state-dir>/peer.ini for the tests. Any failure exits non-zero, so the tests
that need the peer fail instead of being skipped.

--fsize-kb limits the size of every file the server writes (the server then
breaks off a longer upload in the middle).

--pasv sets the passive port range (default 47100-47199), so that two peers
can run side by side.

--address makes it listen on another loopback address (127.0.0.2 …), so
that several peers can use port 21 at once.

--port makes it listen on that port instead of a free one (21 for the
program's own road, which always looks for the site's FTP server there).

--system-ca installs the peer's certificate authority into the system's
trust store the way OpenSSL and Qt look it up: a hashed link
/etc/ssl/certs/<subject hash>.<n> to the authority's certificate (Qt reads
that folder itself; SSL_CERT_DIR and SSL_CERT_FILE are not honoured by its
on-demand loading of the system's roots). The start checks with
"openssl verify -CApath /etc/ssl/certs" that the store now vouches for the
server's certificate and fails otherwise. stop removes the link again; a link
that cannot be removed makes it fail.

stop: ends the vsftpd started by start (by its recorded process id) and
the client sessions still running with its configuration, and removes the
user; a user that cannot be removed makes it fail.

What a peer leaves on the machine while it runs is kept harmless, so that a
run killed before its stop step leaves nothing that matters:
- the certificate authority may vouch only for loopback: a critical name
  constraint permits DNS:localhost and IP:127.0.0.0/8 and nothing else (start
  checks with openssl that a certificate for another host is refused, also by
  the system's store when --system-ca installed it);
- the user has no login shell (/usr/sbin/nologin). vsftpd logs it in through
  a PAM service of the peers' own, /etc/pam.d/vorna-ftp-peer (the system's
  vsftpd service without pam_shells, which refuses such a shell); the last
  stop removes it;
- every peer is recorded in /var/tmp/vorna-ftp-peers with the process that
  started it (ctest, a benchmark, a shell). Each start first removes what
  peers whose starter has ended left behind: their vsftpd processes, users,
  homes and links in the system's store. Leftovers that no record names
  (users vftp<port>[x<address>] with their /tmp/vorna-ftp-* home, a vsftpd
  of a peer configuration, links in the store to a "Vorna test CA" ca.pem or
  to a ca.pem that is gone) are removed once no vsftpd of theirs runs; a
  vsftpd whose state folder is gone is ended.
"""
import contextlib
import fcntl
import json
import os
import re
import secrets
import shutil
import signal
import socket
import subprocess
import sys
import time

# The loopback address the peer listens on (--address); every address of
# 127.0.0.0/8 is this machine, so peers on port 21 can run side by side.
ADDRESS = "127.0.0.1"

PASV_MIN = 47100
PASV_MAX = 47199
SYSTEM_CERTS = "/etc/ssl/certs"
CA_NAME = "Vorna test CA"
# What the authority may vouch for: loopback only.
NAME_CONSTRAINTS = "nameConstraints=critical,permitted;DNS:localhost,permitted;IP:127.0.0.0/255.0.0.0"
# The first line of every peer's vsftpd.conf, by which a left-over vsftpd is known as a peer's.
CONF_MARKER = "# vsftpd of a Vorna FTP test peer (tests/ftp/vsftpd_peer.py)"
REGISTRY = "/var/tmp/vorna-ftp-peers"
USER_PATTERN = re.compile(r"^vftp(\d+(?:x\d+)?)$")
PAM_SERVICE = "vorna-ftp-peer"
PAM_FILE = f"/etc/pam.d/{PAM_SERVICE}"
PAM_TEXT = """# The PAM service of the Vorna FTP test peers (tests/ftp/vsftpd_peer.py): the
# system's vsftpd service without pam_shells, since the peers' users have no
# login shell. Removed by the last peer's stop.
auth	required	pam_listfile.so item=user sense=deny file=/etc/ftpusers onerr=succeed
@include common-account
@include common-session
@include common-auth
"""


def tool(name):
    """The full path of a program; the sbin folders may be missing from PATH."""
    found = shutil.which(name)
    if found:
        return found
    for folder in ("/usr/sbin", "/sbin", "/usr/bin", "/bin"):
        path = os.path.join(folder, name)
        if os.access(path, os.X_OK):
            return path
    sys.exit(f"vsftpd_peer: {name} is not installed (scripts/install-deps.sh installs it)")


def run(cmd, **kw):
    cmd = [tool(cmd[0])] + cmd[1:]
    try:
        subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, **kw)
    except subprocess.CalledProcessError as e:
        sys.exit(f"vsftpd_peer: {' '.join(cmd[:2])} failed: {e.stderr.decode(errors='replace').strip()}")


def free_port():
    s = socket.socket()
    s.bind((ADDRESS, 0))
    port = s.getsockname()[1]
    s.close()
    return port


def make_certificates(state):
    ca_key, ca_crt = os.path.join(state, "ca.key"), os.path.join(state, "ca.pem")
    key, csr, crt = (os.path.join(state, n) for n in ("server.key", "server.csr", "server.pem"))
    ext = os.path.join(state, "server.ext")
    run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-sha256",
         "-subj", f"/CN={CA_NAME}", "-keyout", ca_key, "-out", ca_crt,
         "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign",
         "-addext", NAME_CONSTRAINTS])
    run(["openssl", "req", "-newkey", "rsa:2048", "-nodes", "-sha256", "-subj", "/CN=localhost",
         "-keyout", key, "-out", csr])
    with open(ext, "w") as f:
        f.write("basicConstraints=CA:FALSE\n"
                "keyUsage=digitalSignature,keyEncipherment\n"
                "extendedKeyUsage=serverAuth\n"
                f"subjectAltName=DNS:localhost,IP:127.0.0.1,IP:{ADDRESS}\n")
    run(["openssl", "x509", "-req", "-in", csr, "-CA", ca_crt, "-CAkey", ca_key, "-CAcreateserial",
         "-days", "2", "-sha256", "-extfile", ext, "-out", crt])
    os.chmod(key, 0o600)
    # A certificate for a host that is not loopback, which the authority must not vouch for.
    probe, probe_csr, probe_ext = (os.path.join(state, n) for n in ("elsewhere.pem", "elsewhere.csr", "elsewhere.ext"))
    run(["openssl", "req", "-new", "-key", key, "-sha256", "-subj", "/CN=www.example.com", "-out", probe_csr])
    with open(probe_ext, "w") as f:
        f.write("basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n"
                "subjectAltName=DNS:www.example.com,IP:192.0.2.1\n")
    run(["openssl", "x509", "-req", "-in", probe_csr, "-CA", ca_crt, "-CAkey", ca_key, "-CAcreateserial",
         "-days", "2", "-sha256", "-extfile", probe_ext, "-out", probe])
    check_vouches_for_loopback_only(["-CAfile", ca_crt], crt, probe)
    return ca_crt, crt, key


def check_vouches_for_loopback_only(trust, crt, probe):
    """Exits non-zero unless the trust (openssl verify options) accepts crt
    and refuses probe, a certificate of the same authority for another host."""
    openssl = tool("openssl")
    good = subprocess.run([openssl, "verify"] + trust + [crt], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if good.returncode != 0:
        sys.exit("vsftpd_peer: the server's certificate is not accepted: "
                 + good.stdout.decode(errors="replace").strip())
    bad = subprocess.run([openssl, "verify"] + trust + [probe], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if bad.returncode == 0:
        sys.exit("vsftpd_peer: the test authority vouches for a host that is not loopback (www.example.com)")


def no_login_shell():
    for path in ("/usr/sbin/nologin", "/sbin/nologin", "/bin/false", "/usr/bin/false"):
        if os.access(path, os.X_OK):
            return path
    sys.exit("vsftpd_peer: no nologin shell found for the peer's user")


def make_user(name, home):
    subprocess.run([tool("userdel"), "-r", name], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.makedirs(home, exist_ok=True)
    # no login shell: the password opens the FTP server, nothing else
    run(["useradd", "-M", "-d", home, "-s", no_login_shell(), "-c", "Vorna FTP test peer", name])
    password = secrets.token_hex(12)
    run(["chpasswd"], input=f"{name}:{password}\n".encode())
    shutil.chown(home, user=name, group=name)
    os.chmod(home, 0o755)
    return password


def wait_for_greeting(port, proc, seconds=15):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if proc.poll() is not None:
            return False
        try:
            with socket.create_connection((ADDRESS, port), timeout=2) as s:
                if s.recv(100).startswith(b"220"):
                    return True
        except OSError:
            time.sleep(0.1)
    return False


@contextlib.contextmanager
def peers_lock():
    """Peers start and stop side by side under CTest: user accounts and the
    system's trust store are changed by one of them at a time."""
    with open("/tmp/vorna-ftp-peers.lock", "w") as f:
        fcntl.flock(f, fcntl.LOCK_EX)
        try:
            yield
        finally:
            fcntl.flock(f, fcntl.LOCK_UN)


def install_system_ca(state, ca, crt):
    """Links the authority into the system's store; exits non-zero when the store does not then vouch for crt."""
    if not os.path.isdir(SYSTEM_CERTS):
        sys.exit(f"vsftpd_peer: the system's trust store {SYSTEM_CERTS} does not exist")
    openssl = tool("openssl")
    h = subprocess.run([openssl, "x509", "-hash", "-noout", "-in", ca], check=True,
                       stdout=subprocess.PIPE).stdout.decode().strip()
    n = 0
    while os.path.lexists(os.path.join(SYSTEM_CERTS, f"{h}.{n}")):
        n += 1
    link = os.path.join(SYSTEM_CERTS, f"{h}.{n}")
    # recorded first, so that stop removes it whatever happens next
    with open(os.path.join(state, "system-ca-link"), "w") as f:
        f.write(link + "\n")
    try:
        os.symlink(ca, link)
    except OSError as e:
        sys.exit(f"vsftpd_peer: the authority could not be installed as {link}: {e}")
    record_link(state, link)
    r = subprocess.run([openssl, "verify", "-CApath", SYSTEM_CERTS, crt], stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT)
    if r.returncode != 0:
        sys.exit(f"vsftpd_peer: the system's store does not vouch for the server after installing {link}: "
                 + r.stdout.decode(errors="replace").strip())
    # ... and for nothing but loopback
    check_vouches_for_loopback_only(["-CApath", SYSTEM_CERTS], crt, os.path.join(state, "elsewhere.pem"))
    print(f"test authority installed in the system's store as {link}")


def remove_system_ca(state):
    record = os.path.join(state, "system-ca-link")
    if not os.path.exists(record):
        return
    link = open(record).read().strip()
    if link and os.path.lexists(link):
        # only our own link: it points into this peer's folder
        if not os.path.islink(link) or not os.readlink(link).startswith(state + os.sep):
            sys.exit(f"vsftpd_peer: {link} is not the link this peer made; left alone")
        try:
            os.remove(link)
        except OSError as e:
            sys.exit(f"vsftpd_peer: the test authority {link} could not be removed from the system's store: {e}")
    os.remove(record)


# ---------------------------------------------------------------- what a killed run leaves behind

def process_start_time(pid):
    """The start time of a process (field 22 of /proc/<pid>/stat), or None when it is gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[19]
    except (OSError, IndexError):
        return None


def record_path(user):
    return os.path.join(REGISTRY, f"{user}.json")


def read_records():
    records = []
    if not os.path.isdir(REGISTRY):
        return records
    for name in sorted(os.listdir(REGISTRY)):
        if not name.endswith(".json"):
            continue
        try:
            with open(os.path.join(REGISTRY, name)) as f:
                records.append(json.load(f))
        except (OSError, ValueError):
            os.remove(os.path.join(REGISTRY, name))
    return records


def write_record(record):
    os.makedirs(REGISTRY, mode=0o700, exist_ok=True)
    path = record_path(record["user"])
    with open(path + ".tmp", "w") as f:
        json.dump(record, f)
    os.replace(path + ".tmp", path)


def register(state, user, home, conf):
    """Records the peer before it changes anything, with the process that started it."""
    owner = os.getppid()
    write_record({"state": state, "user": user, "home": home, "conf": conf, "link": "",
                  "owner": owner, "owner_start": process_start_time(owner)})


def record_link(state, link):
    """Adds the peer's link in the system's store to its record (under the peers' lock)."""
    for record in read_records():
        if record.get("state") == state:
            record["link"] = link
            write_record(record)


def unregister(state):
    for record in read_records():
        if record.get("state") == state:
            os.remove(record_path(record["user"]))


def alive(record):
    start_time = process_start_time(record.get("owner", 0))
    return start_time is not None and start_time == record.get("owner_start")


def vsftpd_processes():
    """(pid, configuration path) of every vsftpd process."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                args = f.read().split(b"\0")
        except OSError:
            continue
        if len(args) >= 2 and os.path.basename(args[0]) == b"vsftpd" and args[1]:
            found.append((int(entry), args[1].decode(errors="replace")))
    return found


def peer_configuration(conf):
    """Whether a vsftpd configuration is a peer's (also one of an earlier version of this script)."""
    if not os.path.exists(conf):
        # its folder is gone: a peer's state folder, never the system's own configuration
        return os.path.basename(conf) == "vsftpd.conf" and not conf.startswith("/etc/")
    try:
        with open(conf) as f:
            if f.readline().rstrip("\n") == CONF_MARKER:
                return True
    except OSError:
        return False
    folder = os.path.dirname(conf)
    return any(os.path.exists(os.path.join(folder, n)) for n in ("peer.ini", "vsftpd.pid"))


def test_authority_link(link):
    """Whether a link in the system's store leads to a peer's authority (or to a ca.pem that is gone)."""
    if not os.path.islink(link) or not re.match(r"^[0-9a-f]{8}\.\d+$", os.path.basename(link)):
        return False
    target = os.readlink(link)
    if not os.path.isabs(target) or os.path.basename(target) != "ca.pem":
        return False
    if not os.path.exists(target):
        return True
    r = subprocess.run([tool("openssl"), "x509", "-noout", "-subject", "-in", target],
                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    return r.returncode == 0 and re.search(rf"CN\s*=\s*{re.escape(CA_NAME)}\s*$", r.stdout.decode(errors="replace"))


def peer_users():
    """The peers' users on this machine: (name, home)."""
    users = []
    with open("/etc/passwd") as f:
        for line in f:
            fields = line.rstrip("\n").split(":")
            if len(fields) < 7:
                continue
            m = USER_PATTERN.match(fields[0])
            if m and fields[5] == f"/tmp/vorna-ftp-{m.group(1)}":
                users.append((fields[0], fields[5]))
    return users


def remove_leftovers():
    """Removes what peers whose starter has ended left behind (a run killed
    before its stop step). Leftovers that no record names (an earlier
    version of this script, or records lost) are removed once nothing of
    their peer runs any more: a vsftpd whose state folder is gone, and users
    and store links of peers without a running vsftpd. Called at every start,
    under the peers' lock."""
    live = []
    for record in read_records():
        if alive(record):
            live.append(record)
            continue
        print(f"removing the left-overs of an earlier peer: {record.get('user')} ({record.get('state')})")
        if record.get("conf"):
            end_sessions(record["conf"])
        try_remove_user(record["user"])
        home = record.get("home", "")
        if USER_PATTERN.match(record["user"]) and home.startswith("/tmp/vorna-ftp-") and os.path.isdir(home):
            shutil.rmtree(home, ignore_errors=True)
        link = record.get("link", "")
        if link and test_authority_link(link):
            os.remove(link)
        os.remove(record_path(record["user"]))
    live_confs = {r.get("conf") for r in live}
    live_users = {r.get("user") for r in live}
    live_links = {r.get("link") for r in live}
    # a vsftpd whose state folder is gone can be stopped by nothing else
    for conf in sorted({c for _, c in vsftpd_processes()}):
        if conf not in live_confs and not os.path.exists(conf) and peer_configuration(conf):
            print(f"ending a left-over vsftpd of {conf}")
            end_sessions(conf)
    running = {os.path.dirname(c) for _, c in vsftpd_processes() if os.path.exists(c)}
    running_users = set()
    for folder in running:
        try:
            with open(os.path.join(folder, "user")) as f:
                running_users.add(f.read().strip())
        except OSError:
            pass
    for user, home in peer_users():
        if user not in live_users and user not in running_users:
            print(f"removing a left-over peer user {user}")
            if try_remove_user(user):
                shutil.rmtree(home, ignore_errors=True)
    if os.path.isdir(SYSTEM_CERTS):
        for name in sorted(os.listdir(SYSTEM_CERTS)):
            link = os.path.join(SYSTEM_CERTS, name)
            if link in live_links or not test_authority_link(link):
                continue
            if os.path.dirname(os.readlink(link)) not in running:
                print(f"removing a left-over test authority {link} -> {os.readlink(link)}")
                os.remove(link)


def try_remove_user(user):
    """Removes a left-over user; one that cannot be removed is reported, not fatal."""
    r = subprocess.run([tool("userdel"), user], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if r.returncode in (0, 6):
        return True
    sys.stderr.write(f"vsftpd_peer: the left-over user {user} could not be removed: "
                     f"{r.stderr.decode(errors='replace').strip()}\n")
    return False


def install_pam_service():
    current = None
    if os.path.exists(PAM_FILE):
        with open(PAM_FILE) as f:
            current = f.read()
    if current != PAM_TEXT:
        with open(PAM_FILE + ".tmp", "w") as f:
            f.write(PAM_TEXT)
        os.chmod(PAM_FILE + ".tmp", 0o644)
        os.replace(PAM_FILE + ".tmp", PAM_FILE)


def remove_pam_service_when_unused():
    """After the last peer's stop: the PAM service and the empty record folder go too."""
    if read_records():
        return
    if os.path.exists(PAM_FILE):
        os.remove(PAM_FILE)
    with contextlib.suppress(OSError):
        os.rmdir(REGISTRY)


# ---------------------------------------------------------------- start and stop

def start(state, fsize_kb, pasv=(PASV_MIN, PASV_MAX), system_ca=False, port=0):
    stop(state, quiet=True)
    if os.path.isdir(state):
        shutil.rmtree(state)
    os.makedirs(state)
    for name in ("vsftpd", "openssl", "useradd", "userdel", "chpasswd"):
        tool(name)
    if os.geteuid() != 0:
        sys.exit("vsftpd_peer: the FTP peer needs root (it creates a local user and starts vsftpd)")

    port = port or free_port()
    # one user per address and port (peers on port 21 differ by address)
    tag = str(port) if ADDRESS == "127.0.0.1" else f"{port}x{ADDRESS.replace('.', '')}"
    user = f"vftp{tag}"
    # The home lies outside the build tree: the server drops to the user, who must reach it.
    home = f"/tmp/vorna-ftp-{tag}"
    if os.path.isdir(home):
        shutil.rmtree(home)
    ca, crt, key = make_certificates(state)
    log = os.path.join(state, "vsftpd.log")
    conf = os.path.join(state, "vsftpd.conf")
    with peers_lock():
        remove_leftovers()
        register(state, user, home, conf)
        install_pam_service()
        password = make_user(user, home)
    # vsftpd's empty folder for its unprivileged processes: root's, not writable by others
    os.makedirs("/var/run/vsftpd/empty", exist_ok=True)
    os.chmod("/var/run/vsftpd/empty", 0o755)
    with open(conf, "w") as f:
        f.write(f"""{CONF_MARKER}
listen=YES
listen_ipv6=NO
listen_address={ADDRESS}
listen_port={port}
background=NO
anonymous_enable=NO
local_enable=YES
write_enable=YES
local_umask=077
file_open_mode=0600
chmod_enable=YES
chroot_local_user=NO
userlist_enable=NO
pam_service_name={PAM_SERVICE}
check_shell=NO
secure_chroot_dir=/var/run/vsftpd/empty
seccomp_sandbox=NO
isolate=NO
isolate_network=NO
pasv_enable=YES
pasv_min_port={pasv[0]}
pasv_max_port={pasv[1]}
pasv_address={ADDRESS}
ssl_enable=YES
allow_anon_ssl=NO
force_local_logins_ssl=NO
force_local_data_ssl=NO
require_ssl_reuse=YES
ssl_sslv2=NO
ssl_sslv3=NO
ssl_tlsv1=YES
ssl_ciphers=HIGH
rsa_cert_file={crt}
rsa_private_key_file={key}
xferlog_enable=YES
vsftpd_log_file={log}
log_ftp_protocol=YES
dual_log_enable=NO
max_clients=50
max_per_ip=50
""")
    pre = None
    if fsize_kb:
        limit = fsize_kb * 1024

        def pre():
            import resource
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    if system_ca:
        try:
            with peers_lock():
                install_system_ca(state, ca, crt)
        except SystemExit:
            with peers_lock():
                remove_system_ca(state)
            stop(state, quiet=True)
            raise
    out = open(os.path.join(state, "vsftpd.out"), "w")
    proc = subprocess.Popen([tool("vsftpd"), conf], stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                            start_new_session=True, preexec_fn=pre)
    with open(os.path.join(state, "vsftpd.pid"), "w") as f:
        f.write(f"{proc.pid}\n")
    with open(os.path.join(state, "user"), "w") as f:
        f.write(user + "\n")
    if not wait_for_greeting(port, proc):
        sys.stderr.write("vsftpd_peer: vsftpd did not start\n")
        for name in ("vsftpd.out", "vsftpd.log"):
            p = os.path.join(state, name)
            if os.path.exists(p):
                sys.stderr.write(open(p).read())
        stop(state, quiet=True)
        sys.exit(1)
    with open(os.path.join(state, "peer.ini"), "w") as f:
        f.write(f"""[peer]
host={ADDRESS}
port={port}
user={user}
password={password}
home={home}
ca={ca}
pasv_min={pasv[0]}
pasv_max={pasv[1]}
system_ca={1 if system_ca else 0}
fsize_kb={fsize_kb or 0}
server_cert={crt}
server_key={key}
ca_key={os.path.join(state, 'ca.key')}
""")
    os.chmod(os.path.join(state, "peer.ini"), 0o600)
    print(f"vsftpd listening on {ADDRESS}:{port} for user {user}")


def session_processes(conf):
    """The ids of the vsftpd processes that run with this configuration.

    Each client session of vsftpd runs in a session of its own, so ending the
    listener's process group does not end them."""
    return [pid for pid, configuration in vsftpd_processes() if configuration == conf]


def end_sessions(conf):
    for sig in (signal.SIGTERM, signal.SIGKILL):
        pids = session_processes(conf)
        if not pids:
            return
        for pid in pids:
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                pass
        for _ in range(40):
            if not session_processes(conf):
                return
            time.sleep(0.05)


def remove_user(user):
    """Removes the throw-away user; a user left behind is an error."""
    for _ in range(20):
        r = subprocess.run([tool("userdel"), user], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        # 6: no such user (already gone)
        if r.returncode in (0, 6):
            return
        time.sleep(0.1)
    sys.exit(f"vsftpd_peer: the user {user} could not be removed: {r.stderr.decode(errors='replace').strip()}")


def stop(state, quiet=False):
    pidfile = os.path.join(state, "vsftpd.pid")
    if os.path.exists(pidfile):
        pid = int(open(pidfile).read().strip() or 0)
        if pid > 0:
            try:
                # vsftpd runs in a session of its own; its session processes follow it.
                os.killpg(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            for _ in range(50):
                try:
                    os.kill(pid, 0)
                except ProcessLookupError:
                    break
                try:
                    os.waitpid(pid, os.WNOHANG)
                except ChildProcessError:
                    pass
                time.sleep(0.05)
        os.remove(pidfile)
    end_sessions(os.path.join(state, "vsftpd.conf"))
    userfile = os.path.join(state, "user")
    if os.path.exists(userfile):
        user = open(userfile).read().strip()
        if user:
            with peers_lock():
                remove_user(user)
            home = f"/tmp/vorna-ftp-{user[4:]}"
            if os.path.isdir(home):
                shutil.rmtree(home, ignore_errors=True)
        os.remove(userfile)
    with peers_lock():
        remove_system_ca(state)
        unregister(state)
        remove_pam_service_when_unused()
    if not quiet:
        print("vsftpd stopped")


def main():
    if len(sys.argv) < 3 or sys.argv[1] not in ("start", "stop"):
        sys.exit(__doc__)
    state = os.path.abspath(sys.argv[2])
    fsize = 0
    if "--fsize-kb" in sys.argv:
        fsize = int(sys.argv[sys.argv.index("--fsize-kb") + 1])
    global ADDRESS
    if "--address" in sys.argv:
        ADDRESS = sys.argv[sys.argv.index("--address") + 1]
    pasv = (PASV_MIN, PASV_MAX)
    if "--pasv" in sys.argv:
        low, high = sys.argv[sys.argv.index("--pasv") + 1].split("-")
        pasv = (int(low), int(high))
    if sys.argv[1] == "start":
        port = int(sys.argv[sys.argv.index("--port") + 1]) if "--port" in sys.argv else 0
        start(state, fsize, pasv, "--system-ca" in sys.argv, port)
    else:
        stop(state)


if __name__ == "__main__":
    main()
