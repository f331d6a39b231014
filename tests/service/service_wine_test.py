"""pelwark_control_demo under Wine: start-up exit codes and messages, and the gate and every route
through real HTTP (Python's http.client).

Environment: PELWARK_WINE_RUN (build/win64/wine-run.sh) and PELWARK_BIN (build/win64/bin).
Run one group: python3 service_wine_test.py StartupTest
"""
import collections
import io
import json
import multiprocessing
import os
import re
import selectors
import shutil
import signal
import socket
import struct
import sys
import tempfile
import threading
import time
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import service_harness as h  # noqa: E402

WINE_RUN = os.environ.get("PELWARK_WINE_RUN", "")
BIN = os.environ.get("PELWARK_BIN", "")
DEMO = os.path.join(BIN, "pelwark_control_demo.exe")
FAULTS = os.path.join(BIN, "service_startup_faults.exe")
USAGE = ("Usage: pelwark_control_demo [--port N] [--web-root PATH] [--token DEV_TOKEN] "
         "[--control-map Local\\NAME|Global\\NAME] [--capture-directory PATH] "
         "[--preset-directory PATH] [--open-browser] [--verbose] [--self-test]\n")
TOKEN32 = "abcdefghijklmnopqrstuvwxyz012345"


def eq_body(gain=3.0, head=None):
    body = dict(head or {})
    body["bands"] = [{"type": 1, "freq_hz": 100 + 100 * i, "gain_db": gain, "q": 1}
                     for i in range(15)]
    return body


class StartupTest(unittest.TestCase):
    """Exit codes 0..9 with their messages."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="pw-start-")
        self.web = h.make_web_root(os.path.join(self.tmp, "web"))

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def demo(self, *args, program=DEMO, web=True, port=True, cwd=None):
        base = []
        if web:
            base += ["--web-root", h.windows_path(self.web)]
        if port:
            base += ["--port", str(h.free_port())]
        base += ["--control-map", "Local\\pw-start-%d-%d" % (os.getpid(), h.free_port())]
        return h.run(WINE_RUN, program, base + list(args), cwd=cwd)

    def test_command_line_errors(self):
        cases = [
            (["--port", "0"], "Invalid port\n"),
            (["--port", "65536"], "Invalid port\n"),
            (["--port", "-1"], "Invalid port\n"),
            (["--port", "80x"], "Invalid port\n"),
            (["--port", ""], "Invalid port\n"),
            (["--port", "99999999999"], "Invalid port\n"),
            (["--port"], USAGE),
            (["--bogus", "--self-test"], USAGE),
            (["--Port", "80"], USAGE),
            (["--port=80"], USAGE),
            (["--token", "a" * 31], "A supplied development token must contain at least 32 characters\n"),
            (["--token", TOKEN32[:-1] + "&"],
             "A supplied development token may contain only letters, digits and . _ ~ -\n"),
        ]
        for args, message in cases:
            code, out, err = h.run(WINE_RUN, DEMO, args)
            self.assertEqual((code, out, err), (2, "", message), args)

    def test_self_test_ends_the_scan(self):
        code, out, err = h.run(WINE_RUN, DEMO, ["--self-test", "--bogus"])
        self.assertEqual((code, out, err), (0, "Pelwark control self-test passed\n", ""))
        # Arguments before it were examined.
        code, _, err = h.run(WINE_RUN, DEMO, ["--port", "x", "--self-test"])
        self.assertEqual((code, err), (2, "Invalid port\n"))

    def test_web_files_missing_or_empty(self):
        os.remove(os.path.join(self.web, "advanced.html"))
        code, out, err = self.demo()
        expected = h.windows_path(os.path.join(self.web, "advanced.html")).replace("\\", "\\\\")
        self.assertEqual((code, out, err), (3, "", 'Unable to read "%s"\n' % expected))
        h.make_web_root(self.web)
        open(os.path.join(self.web, "help.html"), "w").close()
        code, _, err = self.demo()
        self.assertEqual(code, 3)
        self.assertIn('help.html"', err)
        # An empty --web-root is the working directory, not the web root beside the program.
        code, out, err = self.demo("--web-root", "", web=False, cwd=self.tmp)
        self.assertEqual((code, out, err), (3, "", 'Unable to read "index.html"\n'))

    def test_control_map_outside_the_rule(self):
        code, _, err = h.run(WINE_RUN, DEMO, ["--web-root", h.windows_path(self.web),
                                              "--control-map", "Session\\x"])
        self.assertEqual(code, 5)
        self.assertTrue(err.startswith("Unable to create shared control bridge: "), err)

    def test_failing_platform_steps(self):
        cases = [("--fail-token", 4, "Unable to generate a session token\n"),
                 ("--fail-com", 6, "CoInitializeEx failed: 8007000e\n"),
                 ("--fail-wsa", 7, "WSAStartup failed\n"),
                 ("--fail-socket", 8, "socket failed\n")]
        for fault, code, message in cases:
            result = h.run(WINE_RUN, FAULTS, [fault, "--web-root", h.windows_path(self.web),
                                              "--control-map", "Local\\pw-fault-%d" % os.getpid()])
            self.assertEqual(result, (code, "", message), fault)
        # A failing self-test case turns the verdict and the exit code.
        self.assertEqual(h.run(WINE_RUN, FAULTS, ["--fail-token", "--self-test"]),
                         (1, "Pelwark control self-test failed\n", ""))

    def test_second_instance_on_a_busy_port(self):
        first = h.Service(WINE_RUN, DEMO)
        try:
            code, out, err = h.run(WINE_RUN, DEMO, ["--port", str(first.port), "--web-root",
                                                    h.windows_path(self.web)])
            self.assertEqual(code, 9)
            self.assertEqual(err, "Unable to bind 127.0.0.1:%d (Winsock error 10048)\n"
                                  "Another control service is already running on this port.\n"
                                  "Stop it first (run the stop script, or end pelwark_control_demo), "
                                  "then start again.\n" % first.port)
            self.assertEqual(first.request("GET", "/", token=False)[0], 200)
        finally:
            self.assertEqual(first.stop(), 0)

    def test_banner_stamps_token_and_ctrl_c(self):
        port = h.free_port()
        pages = {"index.html": "a %s b %s" % (h.STAMP, h.STAMP), "help.html": "h %s" % h.STAMP,
                 "advanced.html": "%s" % h.STAMP}
        service = h.Service(WINE_RUN, DEMO, ["--token", TOKEN32, "--verbose"], web_pages=pages,
                            port=int("%d" % port))
        try:
            self.assertEqual(service.token, TOKEN32)
            self.assertRegex(service.banner[0], r"^Pelwark 1\.2\.0  \(algorithm [^)]+\)$")
            self.assertEqual(service.banner[1:3], [
                "  Open: http://127.0.0.1:%d/?token=%s" % (port, TOKEN32),
                "  Advanced: http://127.0.0.1:%d/advanced.html?token=%s" % (port, TOKEN32)])
            self.assertTrue(service.banner[3].startswith('  Web root: "Z:\\\\'), service.banner)
            self.assertEqual(service.banner[4], "  Control map: %s (shared_memory_v8)" % service.control_map)
            self.assertEqual(service.banner[5], "  Press Ctrl+C to stop.")
            index = service.request("GET", "/", token=False)[3].decode()
            stamps = re.fullmatch(r"a (\d{4}-\d\d-\d\d \d\d:\d\d:\d\d) b (\S+ \S+)", index)
            self.assertIsNotNone(stamps, index)
            self.assertEqual(stamps.group(1), stamps.group(2))
            self.assertEqual(service.request("GET", "/advanced.html", token=False)[3].decode(),
                             stamps.group(1))
            self.assertEqual(service.request("GET", "/help.html", token=False)[3].decode(),
                             "h " + h.STAMP)
        finally:
            self.assertEqual(service.stop(), 0)

    def test_port_with_leading_zeros(self):
        port = h.free_port()
        service = h.Service(WINE_RUN, DEMO, ["--port", "0%d" % port], port=port)
        try:
            self.assertIn("http://127.0.0.1:%d/?token=" % port, service.banner[1])
            self.assertRegex(service.token, r"^[0-9a-f]{48}$")
        finally:
            self.assertEqual(service.stop(), 0)

    def test_engine_version_beside_the_executable(self):
        lone = os.path.join(self.tmp, "lone")
        os.makedirs(lone)
        shutil.copy(DEMO, lone)
        program = os.path.join(lone, "pelwark_control_demo.exe")
        self.assertIn("(algorithm not found)", self.banner_of(program))
        with open(os.path.join(lone, "nrx.dll"), "wb") as f:
            f.write(b"not a library")
        self.assertIn("(algorithm unavailable)", self.banner_of(program))
        if os.path.exists(os.path.join(BIN, "nrx.dll")):
            self.assertIn("(algorithm 1.10.0)", self.banner_of(DEMO))

    def banner_of(self, program):
        service = h.Service(WINE_RUN, program)
        try:
            return service.banner[0]
        finally:
            service.stop()


class HttpTest(unittest.TestCase):
    """The gate and the routes of one running service."""

    @classmethod
    def setUpClass(cls):
        cls.service = h.Service(WINE_RUN, DEMO)

    @classmethod
    def tearDownClass(cls):
        assert cls.service.stop() == 0

    def expect_error(self, method, path, body, status, message, **kwargs):
        got, _, headers, payload = self.service.request(method, path, body, **kwargs)
        self.assertEqual((got, payload.decode()), (status, json.dumps({"error": message},
                                                                     separators=(",", ":"))),
                         (method, path, body))
        self.assertEqual(headers["content-type"], "application/json; charset=utf-8")

    def test_gate(self):
        s = self.service
        port = s.port
        self.assertIn(b'"error":"invalid request"', s.raw(b"BROKEN\r\n\r\n"))
        self.assertIn(b"HTTP/1.1 400 Bad Request", s.raw(b"GET / HTTP/2\r\nHost: x\r\n\r\n"))
        for host in ["evil.example:%d" % port, "127.0.0.1", "localhost:80", "[::1]:%d" % port]:
            self.expect_error("GET", "/", None, 403, "invalid local origin", token=False, host=host)
        for origin in ["http://evil.example", "http://127.0.0.1:%d/" % port, "null",
                       "https://127.0.0.1:%d" % port]:
            self.expect_error("GET", "/api/v1/status", None, 403, "invalid local origin",
                              headers={"Origin": origin})
        status, _, headers, body = s.request("GET", "/index.html?x=1", token=False,
                                             host="LocalHost:%d" % port,
                                             headers={"Origin": "HTTP://LOCALHOST:%d" % port})
        self.assertEqual(status, 200)
        self.assertEqual(headers["content-type"], "text/html; charset=utf-8")
        self.assertIn("frame-ancestors 'none'", headers["content-security-policy"])
        self.assertEqual(headers["x-content-type-options"], "nosniff")
        self.assertEqual(s.request("GET", "/pelwark-eq.js", token=False)[2]["content-type"],
                         "text/javascript; charset=utf-8")
        self.expect_error("POST", "/", "", 404, "route not found", token=False)
        self.expect_error("GET", "/favicon.ico", None, 404, "route not found", token=False)
        self.expect_error("GET", "/api/v1/status", None, 401, "missing or invalid session token",
                          token=False)
        self.expect_error("GET", "/api/v1/status", None, 401, "missing or invalid session token",
                          token=s.token[:-1])
        self.expect_error("GET", "/api/nothing", None, 401, "missing or invalid session token",
                          token=False)
        self.expect_error("GET", "/api/nothing", None, 404, "route not found")
        self.expect_error("GET", "/api/v1/status/", None, 404, "route not found")
        self.expect_error("get", "/api/v1/status", None, 404, "route not found")
        self.expect_error("GET", "/api/v1/st%61tus", None, 404, "route not found")
        status, _, _, _ = s.request("GET", "/api/v1/status", token=False,
                                    headers={"X-PELWARK-TOKEN": s.token})
        self.assertEqual(status, 200)

    def settings(self):
        return self.service.json("GET", "/api/v1/status")["footstep"]

    def test_refusals_in_check_order_change_nothing(self):
        s = self.service
        s.json("PUT", "/api/v1/render/effects/footstep", {"bypass": False, "enhance_strength": 0.25})
        s.json("PUT", "/api/v1/render/effects/eq", eq_body(-2.0))
        before = (self.settings(), s.json("GET", "/api/v1/render/effects/eq"))
        cases = [
            ("PUT", "/api/v1/render/effects/algorithm", {"stereo_link": 9, "output_trim_db": 21},
             400, "output_trim_db must be between -60 and 20"),
            ("PUT", "/api/v1/render/effects/algorithm", {"stereo_link": 9, "mask_time_alpha": 0.96},
             400, "mask_time_alpha must be between 0 and 0.95"),
            ("PUT", "/api/v1/render/effects/algorithm", {"stereo_link": 9, "mask_frequency_smooth": 2},
             400, "mask_frequency_smooth must be 0 or 1"),
            ("PUT", "/api/v1/render/effects/algorithm", {"stereo_link": 9, "limiter_ceiling_db": 1},
             400, "limiter_ceiling_db must be between -12 and 0"),
            ("PUT", "/api/v1/render/effects/algorithm", {"stereo_link": 3}, 400,
             "stereo_link must be 0, 1 or 2"),
            ("PUT", "/api/v1/render/effects/eq", {"bypass": True}, 400, None),
            ("PUT", "/api/v1/render/effects/footstep", {"enhance_strength": 0.5}, 400,
             "bypass and enhance_strength (0..1) are required"),
            ("PUT", "/api/v1/render/effects/footstep", {"bypass": True, "enhance_strength": 1.5}, 400,
             "bypass and enhance_strength (0..1) are required"),
            ("POST", "/api/v1/debug/capture", {"action": "START"}, 400,
             "action must be start, stop or export"),
            ("POST", "/api/v1/debug/capture", {"action": "stop", "seconds": 0}, 400,
             "seconds must be between 1 and 300"),
            ("POST", "/api/v1/debug/capture", {"action": "export", "seconds": 300.9}, 400,
             "seconds must be between 1 and 300"),
            ("PUT", "/api/v1/devices/render", {"endpoint_id": ""}, 400,
             "endpoint_id must be a non-empty string"),
            ("PUT", "/api/v1/devices/capture", {}, 400, "endpoint_id must be a non-empty string"),
            ("POST", "/api/v1/render/apo", {"attach": "true"}, 400, "attach must be a boolean"),
            ("POST", "/api/v1/render/apo", {"attach": True, "endpoint_id": "{0.0.0.00000000}.{x}"},
             400, "endpoint_id must be a render endpoint identifier"),
            ("PUT", "/api/v1/render/volume", {"volume": 1.01}, 400, "volume must be between 0 and 1"),
            ("PUT", "/api/v1/render/mute", {"muted": "true"}, 400, "muted must be a boolean"),
            ("GET", "/api/v1/eq/presets/%2E%2E%2Fx", None, 400,
             "preset name may contain letters, digits, spaces, - and _ only"),
            ("PUT", "/api/v1/eq/presets/CON", eq_body(), 400,
             "preset name may contain letters, digits, spaces, - and _ only"),
        ]
        for method, path, body, status, message in cases:
            got, _, _, payload = s.request(method, path, body)
            self.assertEqual(got, status, (method, path, body, payload))
            if message is not None:
                self.assertEqual(json.loads(payload)["error"], message, (method, path, body))
        self.assertEqual((self.settings(), s.json("GET", "/api/v1/render/effects/eq")), before)

    def test_settings_round_trip(self):
        s = self.service
        self.assertEqual(s.json("PUT", "/api/v1/render/effects/footstep",
                                {"bypass": True, "enhance_strength": 1, "bypass_all": True}),
                         {"ok": True})
        self.assertEqual(s.json("PUT", "/api/v1/render/effects/algorithm",
                                {"output_trim_db": -5.5, "mask_time_alpha": 128 / 255,
                                 "stereo_link": 1.5, "limiter_enabled": False}), {"ok": True})
        status = s.json("GET", "/api/v1/status")
        self.assertTrue(status["control_bridge_available"])
        self.assertEqual(status["footstep"], {
            "bypass": True, "bypass_all": True, "enhance_strength": 1, "output_trim_db": -5.5,
            "mask_time_alpha": 0.5019608, "mask_frequency_smooth": 0, "limiter_enabled": False,
            "limiter_ceiling_db": -1, "stereo_link": 1})
        self.assertEqual(status["versions"]["app"], "1.2.0")
        self.assertTrue(status["apo_diagnostics"]["available"])

    def test_presets_on_disk(self):
        s = self.service
        self.assertEqual(s.json("GET", "/api/v1/eq/presets"), {"presets": []})
        s.json("PUT", "/api/v1/eq/presets/My+Preset", eq_body(4.5))
        s.json("PUT", "/api/v1/eq/presets/%E4%B8%AD%E6%96%87", eq_body(1.0))
        self.assertEqual(sorted(s.json("GET", "/api/v1/eq/presets")["presets"]),
                         sorted(["My Preset", "\u4e2d\u6587"]))
        stored = s.json("GET", "/api/v1/eq/presets/My%20Preset")
        self.assertEqual((stored["bypass"], stored["fade_ms"], stored["bands"][3]["gain_db"]),
                         (True, 20, 4.5))
        with open(os.path.join(s.preset_dir, "My Preset.json"), encoding="utf-8") as f:
            self.assertEqual(json.loads(f.read()), stored)
        self.expect_error("PATCH", "/api/v1/eq/presets/My%20Preset", None, 405, "unsupported method")
        self.assertEqual(s.json("DELETE", "/api/v1/eq/presets/My%20Preset"), {"ok": True})
        self.expect_error("DELETE", "/api/v1/eq/presets/My%20Preset", None, 404, "no such preset")
        self.expect_error("GET", "/api/v1/eq/presets/", None, 404, "route not found")
        self.expect_error("POST", "/api/v1/eq/presets", "", 404, "route not found")

    def test_capture_without_an_effect(self):
        s = self.service
        self.assertEqual(s.json("GET", "/api/v1/debug/capture/ready"),
                         {"ready": False, "bytes": 0, "written_unix_seconds": 0})
        self.expect_error("GET", "/api/v1/debug/capture/download", None, 404,
                          "no exported capture found -- export first")
        self.assertEqual(s.json("POST", "/api/v1/debug/capture", {"action": "start"}),
                         {"ok": True, "applies_within_seconds": 1})
        # No audio engine runs beside this service: an export is refused, and the one on offer
        # stays as it was.
        h.write_capture_files(s.capture_dir, lambda: b"RIFF")
        try:
            status, reason, _, payload = s.request("POST", "/api/v1/debug/capture", {"action": "export"})
            self.assertEqual((status, reason, json.loads(payload)), (503, "Service Unavailable", {
                "error": "nothing was exported: the Windows audio engine is not running, so no effect can "
                         "write an export; the export that was ready is kept"}))
            self.assertEqual(sorted(os.listdir(s.capture_dir)), h.CAPTURE_FILES)
            self.assertEqual(s.json("GET", "/api/v1/debug/capture/ready")["bytes"], 16)
        finally:
            for name in h.CAPTURE_FILES:
                os.remove(os.path.join(s.capture_dir, name))

    def test_self_test_beside_a_running_service(self):
        self.assertEqual(h.run(WINE_RUN, DEMO, ["--self-test"]),
                         (0, "Pelwark control self-test passed\n", ""))
        self.assertEqual(self.service.request("GET", "/", token=False)[0], 200)

    def test_a_silent_client_does_not_stop_the_next(self):
        quiet = QuietDelays(self.service, probe=page_delay)
        with socket.create_connection(("127.0.0.1", self.service.port)) as silent:
            silent.sendall(b"GET / HTTP/1.1\r\n")  # and nothing more
            started = time.time()
            status = self.service.request("GET", "/", token=False, timeout=30)[0]
            served = time.time() - started
            self.assertEqual(status, 200)
            silent.settimeout(30)
            self.assertIn(b"400 Bad Request", silent.recv(4096))
            answered = time.time() - started
            print("next client served after %.2f s, the silent one answered after %.1f s"
                  % (served, answered))
            quiet.check(self, served, "the next client")
            self.assertGreater(answered, 4.0)  # the 5 s wait for the next bytes, generously
            self.assertLess(answered, 9.0)


def status_delay(service):
    """Seconds an authenticated status request takes to be answered."""
    started = time.time()
    service.json("GET", "/api/v1/status", timeout=60)
    return time.time() - started


def page_delay(service):
    """Seconds the page (GET /) takes to be answered."""
    started = time.time()
    service.request("GET", "/", token=False, timeout=60)
    return time.time() - started


def take_closed(selector, timeout):
    """Waits up to timeout and unregisters and returns the sockets the service closed; whatever
    arrives before the close is read and dropped."""
    closed = []
    for key, _ in selector.select(timeout):
        try:
            data = key.fileobj.recv(65536)
        except BlockingIOError:
            continue
        except OSError:
            data = b""
        if not data:
            selector.unregister(key.fileobj)
            closed.append(key.fileobj)
    return closed


def close_times(sockets, started, timeout):
    """Seconds from started until the service closed each socket (None: still open at timeout);
    whatever arrives before the close is read and dropped."""
    selector = selectors.DefaultSelector()
    for s in sockets:
        s.setblocking(False)
        selector.register(s, selectors.EVENT_READ)
    closed = {}
    deadline = started + timeout
    while len(closed) < len(sockets) and time.time() < deadline:
        for s in take_closed(selector, max(0.0, deadline - time.time())):
            closed[s] = time.time() - started
    selector.close()
    return [closed.get(s) for s in sockets]


class SlowReader(threading.Thread):
    """Downloads a path at about bytes_per_second on a socket with a receive buffer of rcvbuf."""

    def __init__(self, port, path, token, bytes_per_second=256 * 1024, rcvbuf=65536,
                 send_now=True, half_close=False):
        threading.Thread.__init__(self, daemon=True)
        self.socket = socket.socket()
        self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
        self.socket.connect(("127.0.0.1", port))
        self.request = ("GET %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nx-pelwark-token: %s\r\n\r\n"
                        % (path, port, token)).encode()
        self.half_close = half_close  # shut the sending side after the request, as some tools do
        if send_now:
            self.send_request()
        self.step = bytes_per_second // 16
        self.received = 0
        self.first = b""  # the first bytes received, the response head among them
        self.ended_after = None
        self.reset = False  # the end was a reset, not an end of stream
        self.stopped = threading.Event()
        self.hurry = threading.Event()  # read what is left at full speed

    @property
    def head(self):
        return self.first[:self.first.find(b"\r\n\r\n") + 4]

    def send_request(self):
        self.socket.sendall(self.request)
        if self.half_close:
            self.socket.shutdown(socket.SHUT_WR)

    def run(self):
        started = time.time()
        while not self.stopped.wait(0.01 if self.hurry.is_set() else 1 / 16):
            budget = (1 << 40) if self.hurry.is_set() else self.step
            while budget > 0:
                try:
                    chunk = self.socket.recv(min(budget, 1 << 20), socket.MSG_DONTWAIT)
                except BlockingIOError:
                    break
                except ConnectionResetError:
                    self.reset = True
                    chunk = b""
                except OSError:
                    chunk = b""
                if not chunk:
                    self.ended_after = time.time() - started
                    self.socket.close()
                    return
                self.received += len(chunk)
                self.first += chunk[:max(0, 4096 - len(self.first))]
                budget -= len(chunk)
        self.socket.close()


class WholeDownload:
    """Asks for the capture zip and reads it at bytes_per_second (well above the floor, and slow
    enough that the service is still sending when the client sends more), while another thread
    sends what sends(socket, stop) sends after the request. A client that closes does so once it
    has read the end; one that does not keeps its socket open."""

    def __init__(self, service, sends, closes, bytes_per_second=16 << 20):
        self.socket = socket.socket()
        self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 256 << 10)
        self.socket.settimeout(30)
        self.socket.connect(("127.0.0.1", service.port))
        self.stop = threading.Event()
        self.send_failed_at = None
        self.socket.sendall(download_request(service))
        self.sender = threading.Thread(target=self._send, args=(sends,), daemon=True)
        self.sender.start()
        received, self.ending = [], "end of stream"
        started, count = time.time(), 0
        try:
            while True:
                chunk = self.socket.recv(64 << 10)
                if not chunk:
                    break
                received.append(chunk)
                count += len(chunk)
                time.sleep(max(0.0, started + count / bytes_per_second - time.time()))
        except ConnectionResetError:
            self.ending = "reset"
        self.ended_at = time.time()
        data = b"".join(received)
        self.body = data[data.find(b"\r\n\r\n") + 4:]
        if closes:
            self.stop.set()
            self.sender.join()
            self.socket.close()

    def _send(self, sends):
        try:
            sends(self.socket, self.stop)
        except OSError:
            self.send_failed_at = time.time()

    def finish(self):
        """Waits for the sender (a client that goes on sending is ended by the service) and
        closes. ended_by_service: seconds from the end of stream until a send failed."""
        self.sender.join(40)
        self.stop.set()
        self.sender.join()
        self.socket.close()
        self.ended_by_service = (None if self.send_failed_at is None
                                 else self.send_failed_at - self.ended_at)


def crlf_every(period, seconds):
    """What a WholeDownload client sends after its request: a CRLF every period, for seconds."""
    def send(s, stop):
        ended = time.time() + seconds
        while time.time() < ended and not stop.wait(period):
            s.sendall(b"\r\n")
    return send


def capture_files_in(directory):
    """The bytes of each of the four capture files in directory, by name."""
    files = {}
    for name in h.CAPTURE_FILES:
        with open(os.path.join(directory, name), "rb") as f:
            files[name] = f.read()
    return files


def check_whole_archive(test, got, total, files):
    """Fails test unless the WholeDownload got the whole archive of files, then an end of stream."""
    test.assertEqual((got.ending, len(got.body)), ("end of stream", total))
    with zipfile.ZipFile(io.BytesIO(got.body)) as archive:
        test.assertIsNone(archive.testzip())  # every member's CRC
        test.assertEqual({n: archive.read(n) for n in archive.namelist()}, files)


def flood_short_requests(port, per_second, hold, stop, opened):
    """Runs in a process of its own, as a hostile local process would: opens per_second
    connections a second, each asking for the status without the token (answered 401), every
    other one with 2 KiB of junk after its request, and keeps each open for hold seconds without
    reading. opened counts the connections it tried."""
    request = b"GET /api/v1/status HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n" % port
    held = collections.deque()
    started = time.time()
    while not stop.is_set():
        now = time.time()
        while held and held[0][0] <= now:
            held.popleft()[1].close()
        due = started + opened.value / per_second
        if now < due:
            time.sleep(min(due - now, 0.005))
            continue
        try:
            s = socket.create_connection(("127.0.0.1", port), timeout=5)
        except OSError:
            s = None
        if s is not None:
            try:
                s.sendall(request)
                if opened.value % 2:
                    s.sendall(b"j" * 2048)
            except OSError:
                pass
            held.append((now + hold, s))
        opened.value += 1
    for _, s in held:
        s.close()


class ShortRequestFlood:
    """flood_short_requests in a process of its own while the with block runs."""

    def __init__(self, port, per_second, hold=6.0):
        context = multiprocessing.get_context("spawn")
        self.stop = context.Event()
        self.opened = context.Value("i", 0)
        self.process = context.Process(
            target=flood_short_requests, args=(port, per_second, hold, self.stop, self.opened),
            daemon=True)

    def __enter__(self):
        self.process.start()
        return self

    def __exit__(self, *_):
        self.stop.set()
        self.process.join(30)
        if self.process.is_alive():
            self.process.kill()
            self.process.join()


def service_connections(port):
    """Connections to port that the service holds (accepted, not yet closed), from the kernel's
    table: one still in the listen backlog, or closed and finishing, has no inode."""
    count = 0
    with open("/proc/net/tcp") as f:
        next(f)
        for line in f:
            fields = line.split()
            if (int(fields[1].split(":")[1], 16) == port and fields[3] != "0A"
                    and fields[9] != "0"):
                count += 1
    return count


def resident_bytes(pid):
    with open("/proc/%d/status" % pid) as f:
        return int(re.search(r"^VmRSS:\s+(\d+) kB$", f.read(), re.M).group(1)) << 10


class HeldConnections(threading.Thread):
    """The most connections the service held at once while it ran (looked at every 0.1 s)."""

    def __init__(self, port):
        threading.Thread.__init__(self, daemon=True)
        self.port = port
        self.most = 0
        self.stopped = threading.Event()

    def run(self):
        while not self.stopped.wait(0.1):
            self.most = max(self.most, service_connections(self.port))

    def finish(self):
        self.stopped.set()
        self.join()
        return self.most


class AvailabilityTest(unittest.TestCase):
    """Clients that send slowly or not at all, or read slowly, keep nobody else waiting."""

    @classmethod
    def setUpClass(cls):
        cls.service = h.Service(WINE_RUN, DEMO)
        cls.service.json("GET", "/api/v1/status")  # the first one also starts up the audio APIs

    @classmethod
    def tearDownClass(cls):
        assert cls.service.stop() == 0

    def connect(self, count):
        return [socket.create_connection(("127.0.0.1", self.service.port)) for _ in range(count)]

    def test_silent_connections(self):
        quiet = QuietDelays(self.service)
        silent = self.connect(200)
        started = time.time()
        try:
            delay = status_delay(self.service)
            closed = close_times(silent, started, 30)
        finally:
            for s in silent:
                s.close()
        print("status with 200 silent connections: %.2f s; they were closed after %.1f to %.1f s"
              % (delay, min(t for t in closed if t is not None),
                 max(t for t in closed if t is not None)))
        quiet.check(self, delay)
        self.assertNotIn(None, closed)
        # Within their bound each silent one is held for its 5 s wait, generously, and no longer.
        self.assertGreater(min(closed), 4.0)
        self.assertLess(max(closed), 12.0)

    def test_trickling_connections(self):
        quiet = QuietDelays(self.service)
        trickling = self.connect(6)
        text = b"GET / HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nX-Slow: " % self.service.port
        done = threading.Event()

        def trickle():
            for i in range(40):
                for s in trickling:
                    try:
                        s.send(text[i:i + 1] if i < len(text) else b"a")
                    except OSError:
                        pass
                if done.wait(1.0):
                    return

        started = time.time()
        sender = threading.Thread(target=trickle, daemon=True)
        sender.start()
        try:
            time.sleep(1.5)
            delay = status_delay(self.service)
            closed = close_times(trickling, started, 30)
        finally:
            done.set()
            sender.join()
            for s in trickling:
                s.close()
        print("status with 6 trickling connections: %.2f s; they were closed after %s s"
              % (delay, ", ".join("%.1f" % t for t in closed if t is not None)))
        quiet.check(self, delay)
        self.assertNotIn(None, closed)
        # The 10 s limit for a whole request, generously; each byte came well within 5 s.
        self.assertGreater(min(closed), 8.0)
        self.assertLess(max(closed), 16.0)

    def test_slow_download_reader(self):
        total = h.write_capture_files(self.service.capture_dir, lambda: os.urandom(8 << 20))
        quiet = QuietDelays(self.service)
        reader = SlowReader(self.service.port, "/api/v1/debug/capture/download", self.service.token)
        reader.start()
        try:
            time.sleep(1.0)
            delay = status_delay(self.service)
            # Its first 5 s of waiting are its grace; well after them it has been dropped, and
            # what it then reads at full speed ends short of the archive.
            time.sleep(8.0)
            reader.hurry.set()
            reader.join(30)
        finally:
            reader.stopped.set()
            reader.join()
            for name in h.CAPTURE_FILES:
                os.remove(os.path.join(self.service.capture_dir, name))
        print("status beside a download read at 256 KB/s: %.2f s; the reader got %d of %d bytes"
              % (delay, reader.received, total))
        quiet.check(self, delay)
        self.assertIsNotNone(reader.ended_after)
        self.assertLess(reader.received, 4 * (8 << 20))  # dropped, not served to the end

    def test_a_download_cut_short_ends_in_a_reset(self):
        size = 8 << 20
        total = h.write_capture_files(self.service.capture_dir, lambda: b"\0" * size)
        try:
            with socket.create_connection(("127.0.0.1", self.service.port), timeout=30) as s:
                s.sendall(download_request(self.service))
                received = s.recv(65536)
                while b"\r\n\r\n" not in received:
                    received += s.recv(65536)
                # The head is out and the first member is going: the last file shrinks.
                os.truncate(os.path.join(self.service.capture_dir, h.CAPTURE_FILES[3]), 10)
                ending = "end of stream"
                try:
                    while True:
                        chunk = s.recv(1 << 20)
                        if not chunk:
                            break
                        received += chunk
                except ConnectionResetError:
                    ending = "reset"
        finally:
            for name in h.CAPTURE_FILES:
                os.remove(os.path.join(self.service.capture_dir, name))
        print("a download whose last file shrank after its head went out: %d of %d bytes, then %s"
              % (len(received), total, ending))
        self.assertIn(b"200 OK", received[:20])
        self.assertLess(len(received), 4 * size)
        # Not an end that a reader could take for the whole archive.
        self.assertEqual(ending, "reset")

    def test_a_whole_download_arrives_whole_whatever_the_client_sends_after_its_request(self):
        size = 8 << 20
        total = h.write_capture_files(self.service.capture_dir, lambda: os.urandom(size))
        files = capture_files_in(self.service.capture_dir)
        junk = os.urandom(256 << 10)

        def once(delay, data):
            def send(s, stop):
                if not stop.wait(delay):
                    s.sendall(data)
            return send

        # (what the client sends after its request while it reads; whether it closes once it
        # has read the end, and whether it goes on sending after that)
        cases = [
            ("a second request 0.3 s later", once(0.3, download_request(self.service)), True, False),
            ("a trailing CRLF", once(0.05, b"\r\n"), True, False),
            ("a CRLF every 0.25 s while it reads", crlf_every(0.25, 30), True, False),
            ("256 KiB of junk, then silence", once(0, junk), False, False),
            ("a CRLF every 10 ms for 30 s", crlf_every(0.01, 30), False, True),
        ]
        try:
            for name, sends, closes, sends_on in cases:
                with self.subTest(name):
                    quiet = QuietDelays(self.service)
                    got = WholeDownload(self.service, sends, closes)
                    delay = status_delay(self.service)  # while it may still be lingering
                    got.finish()
                    print("%s: %d of %d bytes, then %s; the service ended it %s; status %.2f s"
                          % (name, len(got.body), total, got.ending,
                             "-" if got.ended_by_service is None
                             else "%.1f s after its end" % got.ended_by_service, delay))
                    check_whole_archive(self, got, total, files)
                    quiet.check(self, delay)
                    if sends_on:
                        # A client that goes on sending is ended within a few seconds of its
                        # end of stream, not after its 30 s.
                        self.assertIsNotNone(got.ended_by_service)
                        self.assertLess(got.ended_by_service, 8.0)
        finally:
            for name in h.CAPTURE_FILES:
                os.remove(os.path.join(self.service.capture_dir, name))

    def test_a_whole_download_arrives_whole_beside_a_flood_of_short_requests(self):
        # Read at 3 MiB/s, the end of the archive sits in the service's socket for a second or
        # more after its last byte went in; meanwhile another process opens short requests
        # without the token that each linger their whole 5 s.
        total = h.write_capture_files(self.service.capture_dir, lambda: os.urandom(4 << 20))
        files = capture_files_in(self.service.capture_dir)
        pid = self.service.process.pid
        resident = [resident_bytes(pid)]
        try:
            for per_second in (100, 250, 500):
                with self.subTest(per_second=per_second):
                    held = HeldConnections(self.service.port)
                    held.start()
                    with ShortRequestFlood(self.service.port, per_second) as flood:
                        time.sleep(1.0)  # the flood is under way, its answers lingering
                        got = WholeDownload(self.service, crlf_every(0.25, 60), True,
                                            bytes_per_second=3 << 20)
                        got.finish()
                        opened = flood.opened.value
                    most_held = held.finish()
                    resident.append(resident_bytes(pid))
                    print("beside %d short requests a second (%d opened): %d of %d bytes, then "
                          "%s; the service held at most %d connections; resident %.1f MB"
                          % (per_second, opened, len(got.body), total, got.ending, most_held,
                             resident[-1] / 1e6))
                    check_whole_archive(self, got, total, files)
                    # The flood kept up to 3000 open (500 a second for 6 s each); the service's
                    # bounds on what it holds (lingering, answering, reading) add up to under 700.
                    self.assertLess(most_held, 700)
        finally:
            for name in h.CAPTURE_FILES:
                os.remove(os.path.join(self.service.capture_dir, name))
        # What the floods cost was given back: no growth with each round.
        self.assertLess(max(resident) - resident[1], 16 << 20, resident)

    def test_ctrl_c_with_clients_connected(self):
        service = h.Service(WINE_RUN, DEMO)
        try:
            h.write_capture_files(service.capture_dir, lambda: b"\0" * (8 << 20))
            reader = SlowReader(service.port, "/api/v1/debug/capture/download", service.token)
            reader.start()
            silent = [socket.create_connection(("127.0.0.1", service.port)) for _ in range(20)]
            time.sleep(1.0)
            started = time.time()
        finally:
            code = service.stop()
        stopped = time.time() - started
        reader.hurry.set()  # what it had not read yet, then how its connection ended
        reader.join(30)
        reader.stopped.set()
        reader.join()
        for s in silent:
            s.close()
        print("stopped during a download and with 20 silent connections after %.1f s; the reader "
              "got %d bytes, then %s" % (stopped, reader.received,
                                         "a reset" if reader.reset else "an end of stream"))
        self.assertEqual(code, 0)
        self.assertLess(stopped, 5.0)
        # Cut short by the stop: not an end that the reader could take for the whole archive.
        self.assertTrue(reader.reset)


def read_to_end(s, timeout):
    """What arrives on s until the service closes it, or until it fails or stays silent for
    timeout."""
    s.settimeout(timeout)
    chunks = []
    try:
        while True:
            chunk = s.recv(1 << 20)
            if not chunk:
                break
            chunks.append(chunk)
    except OSError:
        pass
    return b"".join(chunks)


def read_status(s, timeout=30):
    """The status code of the answer on s (None when it closed without one); reads to the end."""
    match = re.match(rb"HTTP/1\.1 (\d{3}) ", read_to_end(s, timeout))
    return int(match.group(1)) if match else None


class SilentFlood(threading.Thread):
    """Keeps count connections open that send nothing, opening a new one for each that the
    service closes."""

    def __init__(self, port, count):
        threading.Thread.__init__(self, daemon=True)
        self.port = port
        self.selector = selectors.DefaultSelector()
        for _ in range(count):
            self.open_one()
        self.reopened = 0
        self.stopped = threading.Event()

    def open_one(self):
        s = socket.create_connection(("127.0.0.1", self.port))
        s.setblocking(False)
        self.selector.register(s, selectors.EVENT_READ)

    def tick(self):
        """Runs about every 0.1 s: a silent flood sends nothing."""

    def run(self):
        while not self.stopped.is_set():
            for s in take_closed(self.selector, 0.1):
                s.close()
                self.open_one()
                self.reopened += 1
            self.tick()
        for key in list(self.selector.get_map().values()):
            key.fileobj.close()
        self.selector.close()


class SlowSenders(SilentFlood):
    """Keeps count connections that each send one more byte of a request that never ends, every
    second, opening a new one for each that the service ends."""

    TEXT = b"GET / HTTP/1.1\r\nX-Slow: "

    def __init__(self, port, count):
        self.sent = {}
        self.next_byte = time.time()
        SilentFlood.__init__(self, port, count)

    def tick(self):
        if time.time() < self.next_byte:
            return
        self.next_byte += 1.0
        for key in list(self.selector.get_map().values()):
            count = self.sent.get(key.fileobj, 0)
            try:
                key.fileobj.send(self.TEXT[count:count + 1] or b"a")
                self.sent[key.fileobj] = count + 1
            except OSError:
                pass


def status_delays(service, seconds, pause=0.2, probe=status_delay):
    """Status delays (or those of another probe) measured one after another for about
    seconds."""
    delays = []
    started = time.time()
    while time.time() - started < seconds:
        delays.append(probe(service))
        time.sleep(pause)
    return delays


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(len(ordered) * fraction))]


class QuietDelays:
    """How long a probe (an authenticated status request unless told) takes on a service that
    nobody else is using, measured just before the attack it is compared with, on the same
    service and machine. The machine's other work slows the attacked probe and the quiet one
    alike (at load 20-30 on 8 cores a fixed 2 s failed beside a correct service), so what an
    attack may add is bounded by a fixed allowance plus a multiple of the quiet figure. The
    faults these bounds are for keep an honest client waiting on another client's deadline (5
    or 10 s) or behind a backlog, far beyond that. On a quiet machine the bounds are about the
    fixed 2 s and 0.25 s they replace; they never fall below them, as a short quiet look can miss
    a spike of the machine's other work. However slow the quiet look, they never pass CEILING:
    from a quiet p90 of 0.3 s the bound would reach the 5 s a silent client is waited for, and
    pass a client kept waiting that long, while a correct service's delays beside these attacks
    stayed under 0.2 s at load 30 to 40."""

    ALLOWANCE, MULTIPLE = 2.0, 10.0  # the longest attacked delay, against the quiet p90
    TYPICAL_ALLOWANCE = 0.25  # the attacked median, against the quiet median
    CEILING = 4.0  # either bound: a second short of the 5 s a silent client is waited for

    def __init__(self, service=None, probe=status_delay, seconds=2.0, delays=None):
        """Measures the quiet probe on service unless given its delays (seconds)."""
        if delays is None:
            delays = status_delays(service, seconds, pause=0.05, probe=probe)
        self.delays = sorted(delays)

    def __str__(self):
        return "quiet p50 %.3f s, p90 %.3f s, max %.3f s (%d)" % (
            percentile(self.delays, 0.5), percentile(self.delays, 0.9), self.delays[-1],
            len(self.delays))

    def longest(self):
        """The bound on the longest delay under attack."""
        return min(self.CEILING, self.ALLOWANCE + self.MULTIPLE * percentile(self.delays, 0.9))

    def typical(self):
        """The bound on the median delay under attack."""
        return min(self.CEILING,
                   self.TYPICAL_ALLOWANCE + self.MULTIPLE * percentile(self.delays, 0.5))

    def check(self, test, delays, what="status"):
        """Fails test when the longest of delays (seconds; or one delay) passes its bound."""
        worst = max(delays) if isinstance(delays, list) else delays
        print("%s under attack at most %.3f s; bound %.3f s from %s"
              % (what, worst, self.longest(), self))
        test.assertLess(worst, self.longest(), "%s: %s" % (what, self))

    def check_typical(self, test, delays, what="status"):
        """Fails test when the median of delays passes its bound."""
        median = percentile(delays, 0.5)
        print("%s under attack p50 %.3f s; bound %.3f s from %s"
              % (what, median, self.typical(), self))
        test.assertLess(median, self.typical(), "%s: %s" % (what, self))


def bytes_read(pid):
    """Bytes a process has read so far through read calls: its files' bytes among them."""
    with open("/proc/%d/io" % pid) as f:
        return int(re.search(r"^rchar: (\d+)$", f.read(), re.M).group(1))


def bytes_read_once_settled(pid, still=64 << 10, window=0.05):
    """bytes_read once it grows by less than still over a window (a step reads 64 KiB)."""
    last = bytes_read(pid)
    while True:
        time.sleep(window)
        now = bytes_read(pid)
        if now - last < still:
            return now
        last = now


def download_request(service):
    return (b"GET /api/v1/debug/capture/download HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n"
            b"x-pelwark-token: %s\r\n\r\n" % (service.port, service.token.encode()))


def stalled_download(service):
    """A connection that asks for the capture zip with a tiny receive buffer and never reads."""
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    s.connect(("127.0.0.1", service.port))
    s.sendall(download_request(service))
    return s


def answer_status(s):
    """The status code that begins what has arrived on s so far (None: nothing yet)."""
    s.setblocking(False)
    try:
        match = re.match(rb"HTTP/1\.1 (\d{3}) ", s.recv(64, socket.MSG_PEEK))
    except OSError:
        return None
    return int(match.group(1)) if match else None


class CrowdTest(unittest.TestCase):
    """Whatever other clients do (flood, stall, churn), an honest client's request is answered
    and an authenticated status comes back within the bound of QuietDelays."""

    def setUp(self):
        self.service = h.Service(WINE_RUN, DEMO)
        self.service.json("GET", "/api/v1/status")  # the first one also starts up the audio APIs
        self.host = b"Host: 127.0.0.1:%d\r\n" % self.service.port

    def tearDown(self):
        self.assertEqual(self.service.stop(), 0)

    def connect(self):
        return socket.create_connection(("127.0.0.1", self.service.port))

    def test_a_burst_of_silent_connections_never_pushes_out_a_client_mid_request(self):
        quiet = QuietDelays(self.service)
        honest = self.connect()
        honest.sendall(b"GET / HTTP/1.1\r\n" + self.host)
        time.sleep(0.5)  # read by the service: it is part-way through its request
        burst = [self.connect() for _ in range(256 + 70)]  # past the bound on silent ones
        try:
            time.sleep(0.5)
            honest.sendall(b"\r\n")
            status = read_status(honest)
            delay = status_delay(self.service)
        finally:
            honest.close()
            for s in burst:
                s.close()
        print("mid-request client beside a burst of 326 silent connections: %s; status %.2f s"
              % (status, delay))
        self.assertEqual(status, 200)
        quiet.check(self, delay)

    def test_late_and_long_requests_beside_a_reconnecting_flood(self):
        quiet = QuietDelays(self.service)
        flood = SilentFlood(self.service.port, 200)
        flood.start()
        statuses, delays = [], []
        try:
            for i in range(20):
                s = self.connect()
                try:
                    if i % 2 == 0:
                        time.sleep(0.05)  # sent 50 ms after connecting
                        s.sendall(b"GET / HTTP/1.1\r\n" + self.host + b"\r\n")
                    else:  # long cookies, as a browser may send to 127.0.0.1
                        s.sendall(b"GET / HTTP/1.1\r\n" + self.host + b"Cookie: " + b"c" * 5000 +
                                  b"\r\n\r\n")
                    statuses.append(read_status(s))
                finally:
                    s.close()
                if i % 5 == 0:
                    delays.append(status_delay(self.service))
                time.sleep(0.3)
        finally:
            flood.stopped.set()
            flood.join()
        print("beside 200 silent connections kept up (%d reopened): answers %s; status at most "
              "%.2f s" % (flood.reopened, statuses, max(delays)))
        self.assertGreater(flood.reopened, 0)  # the flood outlived its first 5 s wait
        self.assertEqual(statuses, [200] * 20)
        quiet.check(self, delays)

    def test_a_whole_request_sent_at_once_beside_a_long_download(self):
        h.write_capture_files(self.service.capture_dir, lambda: os.urandom(8 << 20))
        quiet = QuietDelays(self.service)
        honest = self.connect()
        # Just above the floor, so the download goes on for about 13 s.
        reader = SlowReader(self.service.port, "/api/v1/debug/capture/download", self.service.token,
                            bytes_per_second=int(2.5 * (1 << 20)), rcvbuf=1 << 20, send_now=False)
        statuses = []
        try:
            time.sleep(0.5)  # both accepted; the download starts as the long request arrives
            reader.send_request()
            reader.start()
            honest.sendall(b"GET / HTTP/1.1\r\n" + self.host + b"Cookie: " + b"c" * 12000 +
                           b"\r\n\r\n")
            statuses.append(read_status(honest))
            with self.connect() as s:
                s.sendall(b"GET / HTTP/1.1\r\n" + self.host + b"Cookie: " + b"c" * 60000 +
                          b"\r\n\r\n")
                statuses.append(read_status(s))
            delay = status_delay(self.service)
        finally:
            honest.close()
            reader.stopped.set()
            if reader.is_alive():
                reader.join()
        print("12 KB and 60 KB requests beside a long download: %s; status %.2f s"
              % (statuses, delay))
        self.assertEqual(statuses, [200, 200])
        quiet.check(self, delay)

    def test_stalled_downloads_hold_nobody(self):
        size = 4 << 20
        total = h.write_capture_files(self.service.capture_dir, lambda: os.urandom(size))
        quiet = QuietDelays(self.service)
        # Ask for the zip and never read: three, so that the reader above the floor still finds
        # one of the four downloads the service makes at once.
        stalled = [stalled_download(self.service) for _ in range(3)]
        started = time.time()
        above_floor = SlowReader(self.service.port, "/api/v1/debug/capture/download",
                                 self.service.token, bytes_per_second=int(2.5 * (1 << 20)),
                                 rcvbuf=1 << 20)
        above_floor.start()
        try:
            delays = status_delays(self.service, started + 4.0 - time.time())
            honest = self.service.request("GET", "/", token=False)[0]
            # Each stalled reader is dropped by its own floor after its 5 s of grace: what it
            # then reads ends short of the archive.
            time.sleep(max(0.0, started + 10.0 - time.time()))
            short = [len(read_to_end(s, 10)) < total for s in stalled]
            above_floor.join(30)
        finally:
            above_floor.stopped.set()
            above_floor.join()
            for s in stalled:
                s.close()
        print("beside 3 stalled downloads and one read at 2.5 MiB/s: status at most %.2f s "
              "(%d tries), / answered %d; the reader at 2.5 MiB/s got %d of %d bytes"
              % (max(delays), len(delays), honest, above_floor.received - len(above_floor.head),
                 total))
        quiet.check(self, delays)
        self.assertEqual(honest, 200)
        self.assertEqual(short, [True] * 3)
        self.assertEqual(above_floor.received, total + len(above_floor.head))

    def test_status_during_connect_and_close_churn(self):
        # 8 threads connecting and closing without a byte at 3,000 connections a second in all,
        # paced, so the churn is the same on any machine. The service takes them faster than
        # that (about 4,000 to 5,000 a second here, on a loaded machine too), so a status request
        # does not queue behind them in the listen backlog.
        rate, threads_count, seconds = 3000, 8, 12.0
        quiet = QuietDelays(self.service)
        stop = threading.Event()
        counts = []

        def churn():
            count, start = 0, time.time()
            while not stop.is_set():
                due = start + count * threads_count / rate
                now = time.time()
                if due > now:
                    time.sleep(due - now)
                elif now - due > 0.2:
                    start = now - count * threads_count / rate  # no burst to catch up
                try:
                    socket.create_connection(("127.0.0.1", self.service.port), timeout=5).close()
                    count += 1
                except OSError:
                    pass
            counts.append(count)

        threads = [threading.Thread(target=churn, daemon=True) for _ in range(threads_count)]
        for t in threads:
            t.start()
        started = time.time()
        try:
            delays = status_delays(self.service, seconds, pause=0.05)
        finally:
            stop.set()
            for t in threads:
                t.join()
        elapsed = time.time() - started
        p99 = percentile(delays, 0.99)
        print("status during %.0f s of churn paced at %d connections/s (reached %.0f): p50 %.3f s, "
              "p99 %.3f s, max %.3f s (%d requests)"
              % (elapsed, rate, sum(counts) / elapsed, percentile(delays, 0.5), p99, max(delays),
                 len(delays)))
        quiet.check_typical(self, delays)
        quiet.check(self, p99, "status p99")

    def test_slow_senders_hold_nobody(self):
        # 64 connections sending a byte a second of requests that never end, then 400; each one
        # the service ends comes back at once.
        port = self.service.port
        quiet = QuietDelays(self.service)
        senders = [SlowSenders(port, 64)]
        senders[0].start()
        delays, statuses = {}, []
        try:
            time.sleep(1.5)
            delays[64] = status_delays(self.service, 5.0)
            senders.append(SlowSenders(port, 400 - 64))
            senders[1].start()
            time.sleep(1.5)
            delays[400] = status_delays(self.service, 5.0)
            with self.connect() as s:  # a request sent whole
                s.sendall(b"GET / HTTP/1.1\r\n" + self.host + b"\r\n")
                statuses.append(read_status(s))
            with self.connect() as s:  # one sent in two quick parts
                s.sendall(b"GET / HTTP/1.1\r\n")
                time.sleep(0.1)
                s.sendall(self.host + b"\r\n")
                statuses.append(read_status(s))
        finally:
            for sender in senders:
                sender.stopped.set()
            for sender in senders:
                sender.join()
        print("status beside 64 slow senders at most %.2f s, beside 400 at most %.2f s; whole and "
              "two-part requests %s; the service ended %d senders"
              % (max(delays[64]), max(delays[400]), statuses, sum(x.reopened for x in senders)))
        quiet.check(self, delays[64], "status beside 64")
        quiet.check(self, delays[400], "status beside 400")
        self.assertEqual(statuses, [200, 200])

    def test_stalled_downloads_beyond_the_cap_are_told_at_once(self):
        size = 4 << 20
        total = h.write_capture_files(self.service.capture_dir, lambda: os.urandom(size))
        quiet = QuietDelays(self.service)
        stalled = []
        try:
            stalled += [stalled_download(self.service) for _ in range(64)]
            delays = status_delays(self.service, 2.0)
            stalled += [stalled_download(self.service) for _ in range(64)]
            delays += status_delays(self.service, 2.0)
            honest = self.service.request("GET", "/", token=False)[0]
            answers = [answer_status(s) for s in stalled]
            # Once the stalled ones are dropped by their floor, a download goes out whole.
            time.sleep(3.0)
            with self.connect() as s:
                s.sendall(download_request(self.service))
                whole = read_to_end(s, 30)
        finally:
            for s in stalled:
                s.close()
        print("beside 64, then 128 stalled downloads: status at most %.2f s (%d tries), / answered "
              "%d; answers %d x 200, %d x 503, %d none; a download afterwards got %d of %d bytes"
              % (max(delays), len(delays), honest, answers.count(200), answers.count(503),
                 answers.count(None), len(whole) - whole.find(b"\r\n\r\n") - 4, total))
        quiet.check(self, delays)
        self.assertEqual(honest, 200)
        # Four downloads at most go out at once; every other one is told so at once.
        self.assertEqual((answers.count(200), answers.count(503)), (4, 124))
        self.assertTrue(whole.startswith(b"HTTP/1.1 200 OK"))
        self.assertEqual(len(whole) - whole.find(b"\r\n\r\n") - 4, total)

    def test_half_closed_readers_cost_nothing_while_they_wait(self):
        size = 4 << 20
        total = h.write_capture_files(self.service.capture_dir, lambda: os.urandom(size))
        quiet = QuietDelays(self.service)
        stalled = []
        for _ in range(3):
            s = stalled_download(self.service)
            s.shutdown(socket.SHUT_WR)
            stalled.append(s)
        reader = SlowReader(self.service.port, "/api/v1/debug/capture/download", self.service.token,
                            bytes_per_second=4 << 20, rcvbuf=1 << 20, half_close=True)
        reader.start()
        try:
            time.sleep(1.0)  # the three are stalled, the reader in its stride
            pid = self.service.process.pid
            before, started = h.cpu_seconds(pid), time.time()
            time.sleep(3.0)
            busy = (h.cpu_seconds(pid) - before) / (time.time() - started)
            delay = status_delay(self.service)
            reader.join(30)
            # Well past their 5 s of grace they have been dropped: what they read ends short.
            time.sleep(max(0.0, started + 5.0 - time.time()))
            short = [len(read_to_end(s, 10)) < total for s in stalled]
        finally:
            reader.stopped.set()
            reader.join()
            for s in stalled:
                s.close()
        print("3 half-closed stalled downloads and one half-closed reader at 4 MiB/s: the service "
              "used %.1f %% of a core; status %.2f s; the reader got %d of %d bytes"
              % (100 * busy, delay, reader.received - len(reader.head), total))
        self.assertLess(busy, 0.10)
        quiet.check(self, delay)
        self.assertEqual(reader.received, total + len(reader.head))
        self.assertEqual(short, [True] * 3)

    def test_abandoned_downloads_stop_their_work(self):
        # The work is counted, not timed: the bytes the service reads from files after each
        # client has reset, against the 128 MiB that the rest of a checksum pass would read.
        size = 32 << 20  # a 128 MiB export
        h.write_capture_files(self.service.capture_dir, lambda: b"\0" * size)
        quiet = QuietDelays(self.service)
        pid = self.service.process.pid
        cpu_before = h.cpu_seconds(pid)
        after_reset = []
        for i in range(64):
            s = socket.socket()
            s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            s.connect(("127.0.0.1", self.service.port))
            before = bytes_read(pid)
            s.sendall(download_request(self.service))
            # Reset once its checksum pass has begun (a slot that was never given back would
            # leave it answered 503, with no pass at all).
            deadline = time.time() + 30
            while bytes_read(pid) - before < (512 << 10) and time.time() < deadline:
                time.sleep(0.001)
            at_reset = bytes_read(pid)
            self.assertGreaterEqual(at_reset - before, 512 << 10, "download %d never began" % i)
            s.close()
            after_reset.append(bytes_read_once_settled(pid) - at_reset)
        cpu = h.cpu_seconds(pid) - cpu_before
        delay = status_delay(self.service)
        after_reset.sort()
        print("64 downloads of a 128 MiB export, each reset once its checksum pass had begun: the "
              "service read %.1f MiB after a reset (median; the most %.1f MiB) and used %.2f s of "
              "CPU for all 64; status %.2f s" % (after_reset[32] / 2**20, after_reset[-1] / 2**20,
                                                 cpu, delay))
        quiet.check(self, delay)
        # Each stops at its next step; the median, as a client held up by a busy machine may
        # reset a few steps late.
        self.assertLess(after_reset[32], 8 << 20)

    def test_a_stalled_reader_is_dropped_by_the_clock_while_status_is_busy(self):
        size = 16 << 20
        total = h.write_capture_files(self.service.capture_dir, lambda: os.urandom(size))
        stalled = stalled_download(self.service)
        asked = []
        stop = threading.Event()

        def hammer():
            while not stop.is_set():
                status_delay(self.service)
                asked.append(time.time())
                time.sleep(0.005)

        busy = threading.Thread(target=hammer, daemon=True)
        started = time.time()
        busy.start()
        try:
            time.sleep(9.0)
        finally:
            stop.set()
            busy.join()
        elapsed = time.time() - started
        got = len(read_to_end(stalled, 10))
        stalled.close()
        print("a reader that never read, beside %.0f status requests a second: after %.0f s it "
              "could read %d of %d bytes" % (len(asked) / elapsed, elapsed, got, total))
        self.assertLess(got, total)  # dropped at its floor meanwhile


class HarnessTest(unittest.TestCase):
    """The harness that runs the service for these tests."""

    def test_stop_ends_a_hung_service_whatever_launches_it(self):
        tmp = tempfile.mkdtemp(prefix="pw-launch-")
        launcher = os.path.join(tmp, "launch.sh")
        with open(launcher, "w") as f:
            f.write('#!/bin/sh\n"%s" "$@"\n' % WINE_RUN)  # stays the parent of what it runs
        os.chmod(launcher, 0o755)
        service = h.Service(launcher, DEMO)
        hung = []
        try:
            for pid in service.processes():
                with open("/proc/%d/cmdline" % pid, "rb") as f:
                    if pid != service.process.pid and b"pelwark_control_demo" in f.read():
                        hung.append(pid)
            self.assertEqual(len(hung), 1, service.processes())
            os.kill(hung[0], signal.SIGSTOP)  # it answers nothing more, Ctrl+C included
            started = time.time()
            stopping = threading.Thread(target=service.stop, kwargs={"timeout": 2}, daemon=True)
            stopping.start()
            stopping.join(30)
            took = time.time() - started
            state = h.process_state(hung[0])
        finally:
            for pid in hung:
                try:
                    os.kill(pid, signal.SIGKILL)
                except OSError:
                    pass
            shutil.rmtree(tmp, ignore_errors=True)
        print("a hung service under a launcher that stays: stop returned after %.1f s" % took)
        self.assertTrue(state is None or state[0] == "Z", state)  # ended, not left behind
        self.assertFalse(stopping.is_alive())

    def test_quiet_delays_never_bound_a_delay_at_the_silent_client_deadline(self):
        # (every quiet delay, the bound on the longest and on the median delay under attack)
        for quiet, longest, typical in [(0.01, 2.1, 0.35), (0.1, 3.0, 1.25), (0.3, 4.0, 3.25),
                                        (2.0, 4.0, 4.0)]:
            with self.subTest(quiet=quiet):
                bounds = QuietDelays(delays=[quiet] * 40)
                self.assertAlmostEqual(bounds.longest(), longest)
                self.assertAlmostEqual(bounds.typical(), typical)
                bounds.check(self, 0.05)
                # An honest client that waited for a silent one's 5 s, or nearly.
                with self.assertRaises(self.failureException):
                    bounds.check(self, 4.5)
                with self.assertRaises(self.failureException):
                    bounds.check_typical(self, [4.5] * 10)


class ClosedBridgeTest(unittest.TestCase):
    """A service whose control block is not open answers every writer with 503."""

    def test_writers_answer_503(self):
        service = h.Service(WINE_RUN, FAULTS, extra_args_first=["--closed-bridge"])
        try:
            for method, path, body in [
                    ("PUT", "/api/v1/render/effects/footstep", {"bypass": False, "enhance_strength": 0.5}),
                    ("PUT", "/api/v1/render/effects/algorithm", {}),
                    ("PUT", "/api/v1/render/effects/eq", eq_body()),
                    ("POST", "/api/v1/debug/capture", {"action": "stop"})]:
                status, reason, _, payload = service.request(method, path, body)
                self.assertEqual((status, reason, json.loads(payload)),
                                 (503, "Service Unavailable",
                                  {"error": "shared control bridge update failed"}), path)
            status = service.json("GET", "/api/v1/status")
            self.assertFalse(status["control_bridge_available"])
            self.assertFalse(status["apo_diagnostics"]["available"])
        finally:
            self.assertEqual(service.stop(), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
