"""End to end on the whole road (tools/demo_road/road.sh): the control service and the stand-in
audio service "Audiosrv" with the engine process "audiodg.exe" it launches, in a Wine prefix of
their own, a PulseAudio null sink as the output endpoint, and the effect library registered
through COM.

    road_test.py start WORK BIN     start the road (CTest fixture setup)
    road_test.py stop WORK          stop it (CTest fixture cleanup)
    road_test.py test WORK          the checks below, in their order, against the running road
    road_test.py web WORK ARTIFACTS [--chromium PATH]
                                    the browser UI test (tests/web_ui) against the running road
    road_test.py ACTION WORK        the browser UI test's acts on the road: kill-engine (the road's
                                    audio engine process killed, for the dead-engine case),
                                    stop-service and
                                    start-service (the control service stopped as Ctrl+C does, and
                                    started again on its port with its token), spoil-binding (the
                                    endpoint in use gets a chain value of another type, which no
                                    binding read takes), mend-binding (its chain holds the effect) and
                                    engine-settled (waits until the running audio engine process has
                                    looked at the binding, which it does once, after it started)

The checks run through real HTTP (http.client); the zip download is checked with unzip -t and
each WAV with sox, and what the sink plays is recorded from its monitor with parecord and
measured with sox, tools nobody here wrote.
"""
import json
import os
import re
import shlex
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import service_harness as h  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ROAD = os.path.join(HERE, "..", "..", "tools", "demo_road", "road.sh")
RENDER_CLSID = "{631D9145-CACF-44D7-861B-5D82ADD8C84F}"
SINK = "pw_road_e2e"
# The sink's name and a preset file name carry markup characters: pages must show them as text.
SINK_DESCRIPTION = "Pelwark Road <b>E2E</b> & Co"
MARKUP_PRESET = "Tom &amp; Jerry's"
# The road runs until it is stopped: it must not take the time limit that the test fixtures put
# on their audio servers. Its test starts it with that limit shortened to this many seconds.
FIXTURE_PULSE_SECONDS = 30
# The road's files that hold the session token.
TOKEN_FILES = ("road.env", "service.log")


def read_env(work):
    env = {}
    with open(os.path.join(work, "road.env")) as f:
        for line in f:
            name, _, value = line.rstrip("\n").partition("=")
            env[name] = value
    return env


def engine_pids(work):
    """Linux pids of the road's "audiodg.exe" processes: a Wine process shows its Windows
    image as the first word of its command line, and the road's prefix in its environment."""
    prefix = ("WINEPREFIX=" + read_env(work)["PELWARK_WINEPREFIX"]).encode()
    pids = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                image = f.read().split(b"\0")[0]
            with open("/proc/%s/environ" % pid, "rb") as f:
                environment = f.read().split(b"\0")
        except OSError:
            continue
        if image.lower().endswith(b"\\audiodg.exe") and prefix in environment:
            pids.append(int(pid))
    return pids


def kill_audio_engine(work):
    """Kills the road's audio engine process as a crash would (SIGKILL); returns its Linux pid."""
    pids = engine_pids(work)
    assert len(pids) == 1, "expected one audiodg.exe, found %r" % pids
    os.kill(pids[0], signal.SIGKILL)
    return pids[0]


def stop_service(work):
    """Stops the road's control service as Ctrl+C does, keeping its program path for start_service."""
    with open(os.path.join(work, "service.pid")) as f:
        pid = int(f.read().strip())
    with open("/proc/%d/cmdline" % pid, "rb") as f:
        program = f.read().split(b"\0")[0].decode()
    assert program.endswith("pelwark_control_demo.exe"), program
    with open(os.path.join(work, "service.program"), "w") as f:
        f.write(program)
    os.kill(pid, signal.SIGINT)
    wait_for(lambda: not os.path.exists("/proc/%d" % pid), "the control service to stop")


def private_file(path):
    """A new file at path that only this user may read, open for writing: it will hold the session
    token (a file rewritten in place would keep the mode it had)."""
    if os.path.exists(path):
        os.unlink(path)
    return os.fdopen(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600), "w")


def start_service(work):
    """Starts the control service again on the road's port with its token, as road.sh does."""
    road = read_env(work)
    with open(os.path.join(work, "service.program")) as f:
        program = f.read()
    env = dict(os.environ, PELWARK_WINEPREFIX=road["PELWARK_WINEPREFIX"], PULSE_SERVER=road["PULSE_SERVER"])
    log_path = os.path.join(work, "service.log")
    with private_file(log_path) as log:
        process = subprocess.Popen([road["WINE_RUN"], program, "--port", road["PORT"], "--token", road["TOKEN"]],
                                   stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT, env=env,
                                   start_new_session=True)
    with open(os.path.join(work, "service.pid"), "w") as f:
        f.write("%d\n" % process.pid)

    def started():
        with open(log_path, errors="replace") as f:
            return "Press Ctrl+C to stop." in f.read()
    wait_for(started, "the control service to start again", timeout=60)


def set_binding_chain(work, readable):
    """Writes the chain value of the endpoint in use: holding the effect, or as a value of another
    type, which every binding read refuses (0x8007070C)."""
    road = read_env(work)
    client = h.Client(int(road["PORT"]), road["TOKEN"])
    guid = client.json("GET", "/api/v1/status")["apo_binding"]["endpoint_id"].rpartition(".")[2]
    key = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\MMDevices\\Audio\\Render\\%s\\FxProperties" % guid
    env = dict(os.environ, PELWARK_WINEPREFIX=road["PELWARK_WINEPREFIX"])
    code, out, err = h.run(road["WINE_RUN"], "reg", [
        "add", key, "/v", "{d04e05a6-594b-4fb6-a80d-01af5eed7d1d},14", "/t", "REG_MULTI_SZ" if readable else "REG_SZ",
        "/d", RENDER_CLSID, "/f", "/reg:64"], env=env)
    assert code == 0, out + err


def wait_engine_settled(work):
    """Waits until the running audio engine process has read its endpoint's binding and loaded the
    effect or not (its log says so after its process id): a binding changed before that still counts
    for it, one changed after waits for the next restart."""
    road = read_env(work)
    client = h.Client(int(road["PORT"]), road["TOKEN"])
    engine = wait_for(lambda: (lambda e: e if e["running"] else None)(
        client.json("GET", "/api/v1/status")["audio_engine"]), "the audio engine process running")

    def settled():
        with open(os.path.join(work, "engine", "audiodg.log"), errors="replace") as f:
            _, started, after = f.read().rpartition("engine_process=%d\n" % engine["process_id"])
        return started and "effect_loaded=" in after
    wait_for(settled, "audiodg.exe (process %d) to look at the binding" % engine["process_id"])


def service_state(work, name):
    """The state that Wine's service control manager reports for a service ("RUNNING", ...)."""
    road = read_env(work)
    env = dict(os.environ, PELWARK_WINEPREFIX=road["PELWARK_WINEPREFIX"])
    _, out, err = h.run(road["WINE_RUN"], "sc", ["query", name], env=env)
    found = re.search(r"STATE\s*:\s*\d+\s+(\w+)", out)
    return found.group(1) if found else "unknown: " + out + err


def sink_rms(work, seconds=1.5):
    """RMS level of what the road's sink plays, recorded from its monitor for a while, and the
    seconds recorded: an idle sink's monitor gives less than real time, or nothing."""
    env = dict(os.environ, PULSE_SERVER=read_env(work)["PULSE_SERVER"])
    tmp = tempfile.mkdtemp(prefix="pw-road-rec-")
    try:
        raw = os.path.join(tmp, "sink.f32")
        recorder = subprocess.Popen(
            ["parecord", "--raw", "--format=float32le", "--rate=48000", "--channels=2",
             "--device=%s.monitor" % SINK, raw], env=env, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        time.sleep(seconds)
        recorder.terminate()
        recorder.wait(timeout=10)
        recorded = os.path.getsize(raw) / (48000 * 2 * 4)
        if recorded == 0:
            return 0.0, 0.0
        stat = subprocess.run(["sox", "-t", "f32", "-r", "48000", "-c", "2", raw, "-n", "stat"],
                              capture_output=True, text=True, check=True)
        return float(re.search(r"RMS\s+amplitude:\s*(\S+)", stat.stderr).group(1)), recorded
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def wait_for(condition, what, timeout=30, describe=None):
    """Polls condition until it gives a true value; describe() tells what was seen instead."""
    deadline = time.time() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.time() > deadline:
            raise AssertionError("timed out waiting for %s%s" % (
                what, "; last seen: %r" % (describe(),) if describe else ""))
        time.sleep(0.25)


class RoadTest(unittest.TestCase):
    work = None

    @classmethod
    def setUpClass(cls):
        env = read_env(cls.work)
        cls.client = h.Client(int(env["PORT"]), env["TOKEN"])
        cls.endpoint = env["RENDER_ENDPOINT_ID"]

    def status(self):
        return self.client.json("GET", "/api/v1/status")

    def test_00_the_session_token_is_readable_by_this_user_alone(self):
        # The fixture left the folder and the files readable by all before the start, as an earlier
        # run may have.
        def modes():
            return {name: oct(stat.S_IMODE(os.stat(os.path.join(self.work, name)).st_mode))
                    for name in ("",) + TOKEN_FILES}
        private = dict({"": "0o700"}, **{name: "0o600" for name in TOKEN_FILES})
        token = read_env(self.work)["TOKEN"]
        for name in TOKEN_FILES:
            with open(os.path.join(self.work, name), errors="replace") as f:
                self.assertIn(token, f.read(), name)
        self.assertEqual(modes(), private)
        # The service started again, as the web UI test does, writes its log anew: private too.
        os.chmod(os.path.join(self.work, "service.log"), 0o644)
        stop_service(self.work)
        start_service(self.work)
        self.assertEqual(modes(), private)
        self.assertTrue(self.status()["audio_engine"]["running"])

    def test_01_installation_and_endpoints(self):
        status = self.status()
        host = status["apo_host"]
        self.assertTrue(host["clsid_registered"] and host["apo_dll_present"] and
                        host["algorithm_present"], host)
        self.assertTrue(host["apo_dll_path"].endswith("\\pelwark_windows_apo.dll"), host)
        self.assertTrue(status["audio_engine"]["running"], status["audio_engine"])
        self.assertFalse(status["audio_engine"]["apo_loaded"], status["audio_engine"])
        self.assertEqual(status["apo_binding"], {"endpoint_id": self.endpoint, "bound": False,
                                                 "fx_key_present": True, "error_code": 0,
                                                 "chain": []})
        devices = self.client.json("GET", "/api/v1/devices")
        self.assertEqual(devices["default_render_endpoint_id"], self.endpoint)
        self.assertEqual(devices["error_code"], 0)
        names = {e["name"]: e for e in devices["render"]}
        self.assertIn(SINK_DESCRIPTION, names, names.keys())
        self.assertFalse(any("apo_bound" in e for e in devices["capture"]))

    def test_01b_every_listed_render_endpoint_binds_and_unbinds(self):
        # Wine lists its default device beside the sink: the page offers both, so both must bind.
        render = self.client.json("GET", "/api/v1/devices")["render"]
        self.assertGreaterEqual(len(render), 2, [e["name"] for e in render])
        for endpoint in render:
            with self.subTest(endpoint=endpoint["name"]):
                for attach in (True, False):
                    status, _, _, body = self.client.request(
                        "POST", "/api/v1/render/apo",
                        {"attach": attach, "restart_audio": False, "endpoint_id": endpoint["id"]})
                    self.assertEqual(status, 200, body)
                    result = json.loads(body)
                    self.assertEqual((result["bound"], result["endpoint_id"]), (attach, endpoint["id"]))
                    listed = self.client.json("GET", "/api/v1/devices")["render"]
                    self.assertEqual({e["id"]: e["apo_bound"] for e in listed},
                                     {e["id"]: attach and e["id"] == endpoint["id"] for e in listed})

    def test_02_selection_volume_and_mute(self):
        devices = self.client.json("GET", "/api/v1/devices")
        sink = next(e for e in devices["render"] if e["name"] == SINK_DESCRIPTION)
        monitor = next(e for e in devices["capture"] if SINK_DESCRIPTION in e["name"])
        status, _, _, body = self.client.request("PUT", "/api/v1/devices/render",
                                                 {"endpoint_id": monitor["id"]})
        self.assertEqual((status, json.loads(body)),
                         (404, {"error": "active endpoint not found for this direction"}))
        self.client.json("PUT", "/api/v1/devices/render", {"endpoint_id": sink["id"]})
        self.client.json("PUT", "/api/v1/devices/capture", {"endpoint_id": monitor["id"]})
        devices = self.client.json("GET", "/api/v1/devices")
        self.assertEqual((devices["selected_render_endpoint_id"],
                          devices["selected_capture_endpoint_id"]), (sink["id"], monitor["id"]))
        # Wine's endpoint volume refuses to set a level and keeps mute per interface: a route
        # answers success only when the status then shows the change, and its failure otherwise.
        status, _, _, body = self.client.request("PUT", "/api/v1/render/volume", {"volume": 0.25})
        if status == 200:
            self.assertAlmostEqual(self.status()["render"]["volume"], 0.25, places=4)
            self.client.json("PUT", "/api/v1/render/volume", {"volume": 1})
        else:
            self.assertEqual((status, json.loads(body)),
                             (503, {"error": "Windows endpoint volume update failed"}))
        self.assertEqual(self.client.json("PUT", "/api/v1/render/mute", {"muted": False}), {"ok": True})
        render = self.status()["render"]
        self.assertEqual((render["available"], render["muted"], render["error_code"]), (True, False, 0))
        status, _, _, body = self.client.request("PUT", "/api/v1/render/mute", {"muted": True})
        muted = self.status()["render"]["muted"]
        if status == 200:
            self.assertTrue(muted, "mute answered 200 but the endpoint reads unmuted")
            self.client.json("PUT", "/api/v1/render/mute", {"muted": False})
        else:
            self.assertEqual((status, json.loads(body), muted),
                             (503, {"error": "Windows endpoint mute update failed"}, False))
        # Back to the endpoint the stand-in plays into.
        self.client.json("PUT", "/api/v1/devices/render", {"endpoint_id": self.endpoint})

    def test_03_bind_restarts_the_audio_engine_with_the_effect(self):
        before = self.status()["audio_engine"]["process_id"]
        result = self.client.json("POST", "/api/v1/render/apo", {"attach": True})
        self.assertEqual((result["ok"], result["bound"], result["endpoint_id"],
                          result["audio_restarted"], result["audio_restart_error"],
                          result["audio_restart_detail"]),
                         (True, True, self.endpoint, True, 0, "audio stack restarted"))
        binding = self.status()["apo_binding"]
        self.assertTrue(binding["bound"])
        self.assertIn(RENDER_CLSID, binding["chain"])
        # The effect library loads first; the engine library follows at the effect's lock.
        def loaded():
            e = self.status()["audio_engine"]
            return e if e["apo_loaded"] and e["algorithm_loaded"] else None
        engine = wait_for(loaded, "the effect and its engine loaded in audiodg.exe",
                          describe=lambda: self.status()["audio_engine"])
        self.assertTrue(engine["running"], engine)
        self.assertNotEqual(engine["process_id"], before)
        self.assertTrue(engine["apo_module_path"].lower().endswith("\\pelwark_windows_apo.dll"), engine)
        devices = self.client.json("GET", "/api/v1/devices")
        self.assertTrue(next(e for e in devices["render"] if e["id"] == self.endpoint)["apo_bound"])

    def test_04_footstep_settings_reach_the_effect(self):
        self.client.json("PUT", "/api/v1/render/effects/footstep",
                         {"bypass": False, "enhance_strength": 0.75})

        def applied():
            d = self.status()["apo_diagnostics"]
            return d if d["applied_valid"] and not d["applied_bypass"] and \
                d["applied_strength"] == 0.75 else None
        d = wait_for(applied, "the effect to apply the footstep settings")
        self.assertFalse(d["applied_bypass_all"])
        self.assertEqual((d["sample_rate"], d["channels"], d["algorithm_requested"],
                          d["lock_hresult"]), (48000, 2, True, 0))
        self.assertEqual(self.status()["footstep"]["enhance_strength"], 0.75)

    def test_05_eq_reaches_the_engine(self):
        def gain():
            d = self.status()["apo_diagnostics"]
            return d["processing_gain_db"], d["total_processed_blocks"]
        # With the enhancement on, the measured gain may still be rising to its level and the
        # limiter caps what a boost adds; with it off the EQ alone acts on the sound. So the boost
        # is measured from a settled gain with the enhancement off.
        footstep = {k: self.status()["footstep"][k] for k in ("bypass", "enhance_strength", "bypass_all")}
        self.client.json("PUT", "/api/v1/render/effects/footstep",
                         dict(footstep, bypass=True))
        wait_for(lambda: self.status()["apo_diagnostics"]["applied_bypass"], "the enhancement off")
        # The gain is metered over half a second: 1.5 s of audio (10 ms blocks) after the change
        # lies in windows that began after it, and the engine's crossfade to the dry path is over.
        applied_blocks = gain()[1]
        start_gain, start_blocks = wait_for(
            lambda: (lambda g: g if g[1] > applied_blocks + 150 else None)(gain()),
            "the processing gain to settle with the enhancement off", describe=gain)
        before = self.client.json("GET", "/api/v1/render/effects/eq")
        bands = [{"type": 1, "freq_hz": 100 + 1000 * i, "gain_db": 12, "q": 1} for i in range(15)]
        self.client.json("PUT", "/api/v1/render/effects/eq", {"bypass": False, "bands": bands})
        try:
            # A 12 dB boost across the spectrum shows in the effect's measured gain.
            wait_for(lambda: gain()[0] > start_gain + 6 and gain()[1] > start_blocks,
                     "the processing gain to follow the EQ (from %.1f dB)" % start_gain, describe=gain)
            eq = self.client.json("GET", "/api/v1/render/effects/eq")
            self.assertEqual((eq["bypass"], eq["bands"][3]["gain_db"]), (False, 12))
        finally:
            self.client.json("PUT", "/api/v1/render/effects/eq", before)  # as it was
            self.client.json("PUT", "/api/v1/render/effects/footstep", footstep)

    def test_06_capture_export_and_download(self):
        def capture_report():
            d = self.status()["apo_diagnostics"]
            return {k: d[k] for k in d if k.startswith("capture")}
        # The worker ignores a command that was already there when it first looked (it first
        # arms for 120 s, which takes a while on a busy machine): start again until it takes one.
        wait_for(lambda: capture_report()["capture_reported"], "the capture worker's first report",
                 describe=capture_report)
        for _ in range(6):
            self.assertEqual(self.client.json("POST", "/api/v1/debug/capture",
                                              {"action": "start", "seconds": 10}),
                             {"ok": True, "applies_within_seconds": 1})
            try:
                wait_for(lambda: capture_report()["capture_seconds"] == 10, "", timeout=5)
                break
            except AssertionError:
                continue
        self.assertEqual(capture_report(), {"capture_reported": True, "capture_state": 1,
                                            "capture_seconds": 10, "capture_detail_code": 0})
        time.sleep(2)
        posted = int(time.time())
        self.client.json("POST", "/api/v1/debug/capture", {"action": "export"})
        ready = wait_for(lambda: (lambda r: r if r["ready"] else None)(
            self.client.json("GET", "/api/v1/debug/capture/ready")), "the export")
        # The export on offer carries when it was written: this one, not an earlier run's.
        self.assertGreaterEqual(ready["written_unix_seconds"], posted - 2, ready)
        self.assertLessEqual(ready["written_unix_seconds"], time.time() + 2, ready)
        status, _, headers, body = self.client.request("GET", "/api/v1/debug/capture/download",
                                                       timeout=60)
        self.assertEqual(status, 200)
        self.assertEqual(headers["content-type"], "application/zip")
        self.assertRegex(headers["content-disposition"],
                         r'^attachment; filename="pelwark-capture-\d{8}-\d{6}\.zip"$')
        self.assertNotIn("content-security-policy", headers)
        self.assertGreater(len(body), ready["bytes"])
        tmp = tempfile.mkdtemp(prefix="pw-road-zip-")
        try:
            archive = os.path.join(tmp, "capture.zip")
            with open(archive, "wb") as f:
                f.write(body)
            check = subprocess.run(["unzip", "-t", archive], capture_output=True, text=True)
            self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
            with zipfile.ZipFile(archive) as z:
                self.assertEqual(z.namelist(), h.CAPTURE_FILES)
                z.extractall(tmp)
            for name in h.CAPTURE_FILES:
                stat = subprocess.run(["sox", os.path.join(tmp, name), "-n", "stat"],
                                      capture_output=True, text=True)
                self.assertEqual(stat.returncode, 0, name + stat.stderr)
                self.assertIn("Length (seconds)", stat.stderr)
        finally:
            shutil.rmtree(tmp, ignore_errors=True)

    def capture_report(self):
        d = self.status()["apo_diagnostics"]
        return (d["capture_state"], d["capture_seconds"], d["capture_detail_code"])

    def ready(self):
        return self.client.json("GET", "/api/v1/debug/capture/ready")

    def test_06a_a_failed_export_keeps_the_export_on_offer(self):
        # Pass-through skips the engine, so its capture points record nothing: an export of what
        # was recorded since then fails, and the export on offer comes back.
        before = self.ready()
        self.assertTrue(before["ready"], before)
        footstep = {k: self.status()["footstep"][k] for k in ("bypass", "enhance_strength", "bypass_all")}
        self.client.json("PUT", "/api/v1/render/effects/footstep", dict(footstep, bypass_all=True))
        try:
            wait_for(lambda: self.status()["apo_diagnostics"]["applied_bypass_all"], "pass-through applied")
            self.client.json("POST", "/api/v1/debug/capture", {"action": "start", "seconds": 5})
            wait_for(lambda: self.capture_report() == (1, 5, 0), "the recorder armed anew",
                     describe=self.capture_report)
            time.sleep(1)
            self.client.json("POST", "/api/v1/debug/capture", {"action": "export"})
            # Set aside while the export is pending: only new files may count as ready.
            self.assertFalse(self.ready()["ready"])
            wait_for(lambda: self.capture_report() == (3, 5, 1), "the export's failure",
                     describe=self.capture_report)
            self.assertEqual(self.ready(), before)
            wav = os.path.join(read_env(self.work)["PELWARK_WINEPREFIX"], "drive_c", "ProgramData", "Pelwark", "wav")
            self.assertEqual(sorted(os.listdir(wav)), h.CAPTURE_FILES)
        finally:
            self.client.json("PUT", "/api/v1/render/effects/footstep", footstep)

    def test_06b_a_restart_brings_back_a_dead_audio_engine(self):
        # Windows' audio service outlives its engine process, and restarting it brings the engine
        # back: the page offers that restart when the engine has died.
        def plays(what):
            wait_for(lambda: (lambda rms, seconds: seconds > 0.5 and rms > 0.005)(
                *sink_rms(self.work, 1.0)), "the sink to play " + what, timeout=20)
        plays("before the engine is killed")
        kill_audio_engine(self.work)
        engine = wait_for(lambda: (lambda e: e if not e["running"] else None)(
            self.status()["audio_engine"]), "the status to show the engine gone",
            describe=lambda: self.status()["audio_engine"])
        self.assertEqual((engine["process_id"], engine["apo_loaded"]), (0, False))
        time.sleep(1)  # time enough for the service to follow its engine, which it must not
        self.assertEqual(service_state(self.work, "Audiosrv"), "RUNNING")
        self.assertLess(sink_rms(self.work)[0], 1e-4, "the sink still plays without its engine")

        result = self.client.json("POST", "/api/v1/render/apo",
                                  {"attach": True, "restart_audio": True})
        self.assertEqual((result["bound"], result["audio_restarted"], result["audio_restart_error"],
                          result["audio_restart_detail"]),
                         (True, True, 0, "audio stack restarted"))
        engine = wait_for(lambda: (lambda e: e if e["running"] and e["apo_loaded"] and
                                   e["algorithm_loaded"] else None)(self.status()["audio_engine"]),
                          "audiodg.exe back with the effect and its engine loaded",
                          describe=lambda: self.status()["audio_engine"])
        self.assertNotEqual(engine["process_id"], 0)
        plays("after the restart")

    def test_06c_an_unbinding_without_a_restart_leaves_the_loaded_effect_playing(self):
        # The audio engine keeps the effect it loaded until Windows audio restarts: the page says that
        # the endpoint keeps playing through it, enhanced, and offers the restart.
        def level(bypass):
            self.client.json("PUT", "/api/v1/render/effects/footstep", {"bypass": bypass, "enhance_strength": 1})
            time.sleep(1)
            return sink_rms(self.work)[0]
        bypassed, enhanced = level(True), level(False)
        self.assertGreater(enhanced, 2 * bypassed, "enhancement at 100 % does not raise the sink's level")
        result = self.client.json("POST", "/api/v1/render/apo", {"attach": False, "restart_audio": False})
        self.assertEqual((result["bound"], result["audio_restarted"]), (False, False))
        status = self.status()
        self.assertEqual((status["apo_binding"]["bound"], status["audio_engine"]["apo_loaded"]), (False, True))
        self.assertGreater(sink_rms(self.work)[0], 2 * bypassed, "the unbound effect stopped enhancing")
        self.client.json("PUT", "/api/v1/render/effects/footstep", {"bypass": False, "enhance_strength": 0.75})

    def test_07_unbind_restarts_the_audio_engine_without_it(self):
        result = self.client.json("POST", "/api/v1/render/apo", {"attach": False})
        self.assertEqual((result["bound"], result["audio_restarted"]), (False, True))
        self.assertNotIn(RENDER_CLSID, self.status()["apo_binding"]["chain"])
        wait_for(lambda: (lambda e: e["running"] and not e["apo_loaded"])(
            self.status()["audio_engine"]), "audiodg.exe to run without the effect")
        # Every restart so far stopped a live engine through its stop request, never by force.
        with open(os.path.join(self.work, "engine", "audiodg.log"), errors="replace") as f:
            self.assertNotIn("engine_killed=", f.read())

    def test_08_an_export_without_the_effect_is_refused_and_keeps_the_export_on_offer(self):
        before = self.ready()
        self.assertTrue(before["ready"], before)
        engine = self.status()["audio_engine"]
        self.assertEqual((engine["running"], engine["apo_loaded"]), (True, False), engine)
        status, reason, _, body = self.client.request("POST", "/api/v1/debug/capture", {"action": "export"})
        self.assertEqual((status, reason, json.loads(body)), (503, "Service Unavailable", {
            "error": "nothing was exported: the effect is not loaded in the audio engine, so nothing can write "
                     "an export; the export that was ready is kept"}))
        self.assertEqual(self.ready(), before)

    def test_99_the_road_outlives_the_test_fixtures_time_limit(self):
        with open(os.path.join(self.work, "fixture-limit-ends")) as f:
            limit_ends = float(f.read())
        time.sleep(max(0.0, limit_ends + 10 - time.time()))  # the limit's kill grace included
        env = read_env(self.work)
        pid_file = os.path.join(env["PULSE_DIR"], "pid")  # the server removes it when it ends
        self.assertTrue(os.path.exists(pid_file), "the road's PulseAudio server has ended")
        info = subprocess.run(["pactl", "info"], capture_output=True, text=True,
                              env=dict(os.environ, PULSE_SERVER=env["PULSE_SERVER"]))
        self.assertEqual(info.returncode, 0, info.stderr)
        self.assertTrue(self.status()["audio_engine"]["running"])


def start(work, bin_dir):
    port = h.free_port()
    os.makedirs(work, exist_ok=True)
    # As an earlier run may have left them: the folder and the files that hold the token readable
    # by all. The road makes them private (test_00).
    os.chmod(work, 0o755)
    for name in TOKEN_FILES:
        with open(os.path.join(work, name), "a"):
            pass
        os.chmod(os.path.join(work, name), 0o644)
    fixture_limit = dict(os.environ, PELWARK_PULSE_MAX_SECONDS=str(FIXTURE_PULSE_SECONDS))
    with open(os.path.join(work, "fixture-limit-ends"), "w") as f:
        f.write(str(time.time() + FIXTURE_PULSE_SECONDS))
    url = subprocess.run([ROAD, "start", work, bin_dir, "--port", str(port), "--sink", SINK,
                          "--sink-description", SINK_DESCRIPTION],
                         check=True, stdout=subprocess.PIPE, text=True, env=fixture_limit).stdout.strip()
    env = read_env(work)
    # A preset file whose name holds markup characters (valid on Windows, refused by the API).
    presets = os.path.join(env["PELWARK_WINEPREFIX"], "drive_c", "ProgramData", "Pelwark", "presets")
    os.makedirs(presets, exist_ok=True)
    eq = {"bypass": True, "fade_ms": 20,
          "bands": [{"type": 0, "freq_hz": 1000, "gain_db": 0, "q": 0.707}] * 15}
    with open(os.path.join(presets, MARKUP_PRESET + ".json"), "w") as f:
        json.dump(eq, f, separators=(",", ":"))
    with open(os.path.join(work, "markup-preset"), "w") as f:
        f.write(MARKUP_PRESET)
    # Not the token: what a test prints lands in CTest's log, which others may read.
    print("%s (the token is in %s)" % (url.partition("?")[0], os.path.join(work, "road.env")))


def main():
    if len(sys.argv) >= 4 and sys.argv[1] == "start":
        start(os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3]))
        return 0
    if len(sys.argv) >= 3 and sys.argv[1] == "stop":
        return subprocess.run([ROAD, "stop", sys.argv[2]]).returncode
    if len(sys.argv) >= 3 and sys.argv[1] == "test":
        RoadTest.work = os.path.abspath(sys.argv[2])
        suite = unittest.defaultTestLoader.loadTestsFromTestCase(RoadTest)
        result = unittest.TextTestRunner(verbosity=2, failfast=True).run(suite)
        return 0 if result.wasSuccessful() else 1
    if len(sys.argv) >= 4 and sys.argv[1] == "web":
        env = read_env(sys.argv[2])
        with open(os.path.join(sys.argv[2], "markup-preset")) as f:
            markup = f.read()
        web_test = os.path.join(HERE, "..", "web_ui", "web_ui_test.py")
        act = " ".join(shlex.quote(a) for a in (sys.executable, os.path.abspath(__file__))) + " {action} " + \
            shlex.quote(os.path.abspath(sys.argv[2]))
        return subprocess.run([sys.executable, web_test, "--artifacts", sys.argv[3],
                               "--base-url", "http://127.0.0.1:%s" % env["PORT"],
                               "--token", env["TOKEN"], "--markup-preset", markup,
                               "--road-command", act] + sys.argv[4:]).returncode
    acts = {"kill-engine": kill_audio_engine, "stop-service": stop_service, "start-service": start_service,
            "spoil-binding": lambda work: set_binding_chain(work, False),
            "mend-binding": lambda work: set_binding_chain(work, True), "engine-settled": wait_engine_settled}
    if len(sys.argv) >= 3 and sys.argv[1] in acts:
        acts[sys.argv[1]](os.path.abspath(sys.argv[2]))
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
