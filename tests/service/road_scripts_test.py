"""What the road's scripts say when they cannot do what was asked: scripts/run.sh (and demo.sh) with
the port held by another program names that program, the variable PELWARK_PORT and a free port,
before anything is built or started; tools/demo_road/road.sh stop says what it stopped, or that
nothing ran.

    road_scripts_test.py
"""
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
ROAD = os.path.join(ROOT, "tools", "demo_road", "road.sh")
# The check comes before the build: far less than a build takes, even on a busy machine.
CHECK_SECONDS = 60


def run_script(args, env=None):
    """Runs a script in a session of its own; a script that goes on to build or start is ended."""
    process = subprocess.Popen(args, cwd=ROOT, env=dict(os.environ, **(env or {})), stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True, start_new_session=True)
    try:
        out, err = process.communicate(timeout=CHECK_SECONDS)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        out, err = process.communicate()
        raise AssertionError("%s went on instead of refusing the port:\n%s%s" % (args, out[-2000:], err[-2000:]))
    return process.returncode, out, err


class RoadScriptsTest(unittest.TestCase):
    def test_a_port_held_by_another_program_is_named(self):
        holder = socket.socket()
        holder.bind(("127.0.0.1", 0))
        holder.listen(1)
        port = holder.getsockname()[1]
        try:
            for script in (["bash", "scripts/run.sh", "--detach"], ["bash", "scripts/demo.sh", "--detach"]):
                code, _, err = run_script(script, {"PELWARK_PORT": str(port)})
                self.assertEqual(code, 3, err)
                self.assertIn("port %d on 127.0.0.1 is taken by another program (python" % port, err)
                suggested = re.search(r"PELWARK_PORT=(\d+) bash scripts/run\.sh", err)
                self.assertTrue(suggested, err)
                self.assertNotEqual(int(suggested.group(1)), port)
                with socket.socket() as probe:  # the port it names is free
                    probe.bind(("127.0.0.1", int(suggested.group(1))))
        finally:
            holder.close()

    def test_stop_says_what_it_stopped(self):
        with tempfile.TemporaryDirectory(prefix="pelwark-road-stop-") as work:
            code, _, err = run_script(["bash", ROAD, "stop", work])
            self.assertEqual(code, 0, err)
            self.assertIn("nothing of a road was running in " + work, err)
            # A road whose control service (a stand-in by its name, not a child of this test, as the
            # road's is not a child of the stopping shell) still runs on port 17999.
            pid = int(subprocess.run(["bash", "-c", "(exec -a pelwark_control_demo sleep 60) >/dev/null & echo $!"],
                                     check=True, stdout=subprocess.PIPE, text=True).stdout)
            try:
                with open(os.path.join(work, "service.pid"), "w") as f:
                    f.write(str(pid))
                with open(os.path.join(work, "road.env"), "w") as f:
                    f.write("PORT=17999\n")
                code, _, err = run_script(["bash", ROAD, "stop", work])
                self.assertEqual(code, 0, err)
                self.assertIn("stopped the road in %s:\n        the control service on port 17999" % work, err)
                self.assertFalse(os.path.exists("/proc/%d" % pid), "the service still runs")
                self.assertFalse(os.path.exists(os.path.join(work, "road.env")))
            finally:
                if os.path.exists("/proc/%d" % pid):
                    os.kill(pid, signal.SIGKILL)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
