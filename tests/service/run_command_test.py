"""The run command (scripts/run.sh) builds and installs only what it runs: its build target holds
no test, no benchmark and no GoogleTest, yet every program the engine demo and the road start;
its package group leaves out the benchmarks' reference libraries, which the test command installs.

    run_command_test.py NINJA BUILD_DIR
"""
import os
import re
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
INSTALL_DEPS = os.path.join(ROOT, "scripts", "install-deps.sh")
# What scripts/run.sh and tools/demo_road/road.sh start or load.
RUN_FILES = ["nrx.dll", "pelwark_windows_apo.dll", "pelwark_control_demo.exe",
             "audio_engine_host.exe", "make_weights.exe", "engine_demo.exe"]
BENCH_PACKAGES = {"libopenblas-dev", "libfftw3-dev"}


def packages(group):
    out = subprocess.run(["bash", INSTALL_DEPS, "--list", group], check=True,
                         stdout=subprocess.PIPE, text=True).stdout
    return set(out.split())


class RunCommandTest(unittest.TestCase):
    ninja = None
    build_dir = None

    def test_run_target_builds_the_programs_and_no_test(self):
        commands = subprocess.run([self.ninja, "-C", self.build_dir, "-t", "commands", "pelwark_run"],
                                  check=True, stdout=subprocess.PIPE, text=True).stdout
        outputs = set(re.findall(r"-o (\S+)", commands))
        for name in RUN_FILES:
            self.assertTrue(any(o.endswith("bin/" + name) for o in outputs), name)
        # The web root beside the service, with the script joined from its parts.
        self.assertRegex(commands, r"-DWEB_ROOT=\S*/bin/web -P \S*/service/web/assemble\.cmake")
        built_from = re.findall(r"-c (\S+\.(?:cpp|cc|c))\b", commands)
        self.assertTrue(built_from)
        strays = [f for f in built_from
                  if re.search(r"(^|/)(tests|bench|googletest|googlemock)/", os.path.relpath(f, ROOT))]
        self.assertEqual(strays, [])
        self.assertNotRegex(commands, r"gtest|gmock|engine_bench")

    def test_run_installs_no_benchmark_reference(self):
        self.assertEqual(packages("run") & BENCH_PACKAGES, set())
        self.assertEqual(packages("test") & BENCH_PACKAGES, BENCH_PACKAGES)
        self.assertLessEqual(packages("run"), packages("test"))


if __name__ == "__main__":
    RunCommandTest.ninja, RunCommandTest.build_dir = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
