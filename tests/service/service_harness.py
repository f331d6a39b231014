"""Runs pelwark_control_demo under Wine for tests and talks to it over real HTTP (http.client).

Every service gets a free port, its own control-map name and its own temporary directories, so
tests can run side by side in one Wine prefix.
"""
import http.client
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time

WEB_FILES = ("index.html", "advanced.html", "pelwark-eq.js", "help.html")
STAMP = "__PELWARK_UI_STAMP__"
# The four files of a capture export, in tap order (the order of the zip download too).
CAPTURE_FILES = ["capture-1-host-in.wav", "capture-2-algorithm-in.wav",
                 "capture-3-algorithm-out.wav", "capture-4-host-out.wav"]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def windows_path(path):
    """The Wine view of a Linux path (drive Z: is the root)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def make_web_root(directory, pages=None):
    os.makedirs(directory, exist_ok=True)
    pages = pages or {}
    for name in WEB_FILES:
        text = pages.get(name, "<p>%s %s</p>" % (name, STAMP))
        with open(os.path.join(directory, name), "w", encoding="utf-8") as f:
            f.write(text)
    return directory


def write_capture_files(directory, make_bytes):
    """Puts an export in directory: each of the four files holds make_bytes(). Returns the size
    of the archive its download carries: the files, each with its local (30 bytes) and central
    (46 bytes) header and its name in both, then the 22-byte end record."""
    size = 22
    for name in CAPTURE_FILES:
        data = make_bytes()
        with open(os.path.join(directory, name), "wb") as f:
            f.write(data)
        size += 30 + 46 + 2 * len(name) + len(data)
    return size


def run(wine_run, program, args, timeout=60, env=None, cwd=None):
    """Runs to completion; returns (exit code, stdout, stderr) with CRLF folded to LF."""
    done = subprocess.run([wine_run, program] + list(args), capture_output=True, timeout=timeout,
                          env=env, cwd=cwd)
    return (done.returncode, done.stdout.decode("utf-8", "replace").replace("\r\n", "\n"),
            done.stderr.decode("utf-8", "replace").replace("\r\n", "\n"))


class Client:
    """Requests to a service on 127.0.0.1 through http.client."""

    def __init__(self, port, token):
        self.port = port
        self.token = token

    def request(self, method, path, body=None, token=True, headers=None, host=None, timeout=30):
        """Returns (status, reason, headers dict with lower-case names, body bytes)."""
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        try:
            connection.putrequest(method, path, skip_host=host is not None,
                                  skip_accept_encoding=True)
            if host is not None:
                connection.putheader("Host", host)
            if token:
                connection.putheader("x-pelwark-token", self.token if token is True else token)
            for name, value in (headers or {}).items():
                connection.putheader(name, value)
            data = None
            if body is not None:
                data = body if isinstance(body, bytes) else (
                    body if isinstance(body, str) else json.dumps(body)).encode("utf-8")
                connection.putheader("Content-Length", str(len(data)))
            connection.endheaders(data)
            response = connection.getresponse()
            payload = response.read()
            return (response.status, response.reason,
                    {k.lower(): v for k, v in response.getheaders()}, payload)
        finally:
            connection.close()

    def json(self, method, path, body=None, expect=200, **kwargs):
        status, _, _, payload = self.request(method, path, body, **kwargs)
        if status != expect:
            raise AssertionError("%s %s: %d %r" % (method, path, status, payload))
        return json.loads(payload.decode("utf-8"))

    def raw(self, data, timeout=30):
        """Sends bytes as they are on one connection and returns everything that came back."""
        with socket.create_connection(("127.0.0.1", self.port), timeout=timeout) as s:
            s.sendall(data)
            chunks = []
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                chunks.append(chunk)
        return b"".join(chunks)


class Service(Client):
    """One running service; stop() sends Ctrl+C (SIGINT) and returns its exit code."""

    def __init__(self, wine_run, program, args=(), env=None, web_pages=None, port=None,
                 extra_args_first=()):
        self.tmp = tempfile.mkdtemp(prefix="pw-svc-")
        Client.__init__(self, port or free_port(), None)
        self.web_root = make_web_root(os.path.join(self.tmp, "web"), web_pages)
        self.capture_dir = os.path.join(self.tmp, "wav")
        self.preset_dir = os.path.join(self.tmp, "presets")
        os.makedirs(self.capture_dir)
        self.control_map = "Local\\pw-svc-test-%d-%d" % (os.getpid(), self.port)
        command = [wine_run, program] + list(extra_args_first) + [
            "--port", str(self.port), "--web-root", windows_path(self.web_root),
            "--control-map", self.control_map,
            "--capture-directory", windows_path(self.capture_dir),
            "--preset-directory", windows_path(self.preset_dir)] + list(args)
        # A session of its own: stop() finds the service in it whatever runs it (a launcher that
        # stays as its parent included).
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        env=env, start_new_session=True)
        self.banner = []
        self._stderr = []
        threading.Thread(target=self._drain_stderr, daemon=True).start()
        deadline = time.time() + 60
        while time.time() < deadline:
            line = self.process.stdout.readline().decode("utf-8", "replace")
            if not line:
                break
            self.banner.append(line.rstrip("\r\n"))
            if "Press Ctrl+C to stop." in line:
                break
        if not self.banner or "Press Ctrl+C to stop." not in self.banner[-1]:
            self.process.kill()
            self.process.wait()
            raise RuntimeError("service did not start: %r %r" % (self.banner, self.stderr()))
        match = re.search(r"/\?token=(\S+)", "\n".join(self.banner))
        self.token = match.group(1)

    def _drain_stderr(self):
        for line in self.process.stderr:
            self._stderr.append(line.decode("utf-8", "replace"))

    def stderr(self):
        return "".join(self._stderr)

    def processes(self):
        """The live processes of the service's session: the service and whatever launched it."""
        return session_processes(self.process.pid)

    def stop(self, timeout=20):
        """Ctrl+C (SIGINT) to the service; what is still running after timeout is killed, the
        service process itself included. Returns the exit code of the process started."""
        for sig, wait in ((signal.SIGINT, timeout), (signal.SIGKILL, 10)):
            running = self.processes()
            if not running:
                break
            signal_all(running, sig)
            deadline = time.time() + wait
            while self.processes() and time.time() < deadline:
                time.sleep(0.05)
        code = self.process.wait()
        self.process.stdout.close()
        self.process.stderr.close()
        shutil.rmtree(self.tmp, ignore_errors=True)
        return code


def stat_fields(pid):
    """The fields of /proc/<pid>/stat after the command name, from the state letter on."""
    with open("/proc/%d/stat" % pid) as f:
        stat = f.read()
    return stat[stat.rindex(")") + 2:].split()


def process_state(pid):
    """(state letter, session id) of a process, or None when there is no such process."""
    try:
        fields = stat_fields(pid)
    except OSError:
        return None
    return fields[0], int(fields[3])


def session_processes(session):
    """The processes of a session that are still running (zombies are over)."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            state = process_state(int(entry))
            if state is not None and state[1] == session and state[0] != "Z":
                found.append(int(entry))
    return found


def signal_all(pids, sig):
    for pid in pids:
        try:
            os.kill(pid, sig)
        except OSError:
            pass


def cpu_seconds(pid):
    """User and system CPU time a process has used so far."""
    fields = stat_fields(pid)
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
