#!/usr/bin/env python3
"""End-to-end checks of pelwark_endpoint_hold under Wine against the endpoints PulseAudio fixture.

usage: hold_tool_test.py CASE --wine-run W --bin DIR --pulse-dir DIR
CASE is one of: usage, bad-id, tone, silence. What a null sink plays is recorded from its monitor
with parecord and measured with sox.
"""
import argparse
import concurrent.futures
import os
import re
import subprocess
import sys
import tempfile
import time

# Sinks of the endpoints_pulse fixture (tests/endpoints/CMakeLists.txt).
TONE_SINK = ("pw_ep_tone", "Pelwark Tone")
QUIET_SINK = ("pw_ep_quiet", "Pelwark Quiet")

USAGE = ("Usage: pelwark_endpoint_hold --endpoint ID [--seconds N] [--tone] [--tone-hz F] "
         "[--tone-level A]")
INVALID = "An endpoint id and a 0..600 second duration are required"


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def run_tool(ctx, args, timeout=60):
    exe = os.path.join(ctx.bin, "pelwark_endpoint_hold.exe")
    done = subprocess.run([ctx.wine_run, exe, *args], capture_output=True, timeout=timeout)
    # Wine's console turns line feeds into CR LF on the way out.
    out = done.stdout.decode("utf-8", "replace").replace("\r\n", "\n")
    err = done.stderr.decode("utf-8", "replace").replace("\r\n", "\n")
    return done.returncode, out, err


def endpoint_id(ctx, description):
    exe = os.path.join(ctx.bin, "endpoints_list.exe")
    done = subprocess.run([ctx.wine_run, exe], capture_output=True, timeout=60)
    for line in done.stdout.decode("utf-8").splitlines():
        fields = line.rstrip("\r").split("\t")
        if len(fields) == 4 and fields[0] == "render" and fields[2] == description:
            return fields[1]
    raise Failure(f"no render endpoint named {description!r}:\n{done.stdout.decode()}")


def sink_spec(sink):
    """Sample rate and channels of a sink as the server reports them."""
    out = subprocess.run(["pactl", "list", "short", "sinks"], capture_output=True, text=True,
                         check=True).stdout
    for line in out.splitlines():
        fields = line.split("\t")
        if fields[1] == sink:
            fmt, channels, rate = fields[3].split()
            return int(rate.rstrip("Hz")), int(channels.rstrip("ch"))
    raise Failure(f"sink {sink} not found:\n{out}")


def sox_stat(raw, rate, channels, *effects):
    done = subprocess.run(["sox", "-t", "f32", "-r", str(rate), "-c", str(channels), raw, "-n",
                           *effects, "stat"], capture_output=True, text=True, check=True)
    stats = {}
    for line in done.stderr.splitlines():
        if ":" in line:
            key, value = line.split(":", 1)
            try:
                stats[" ".join(key.split())] = float(value)
            except ValueError:
                pass
    return stats


def play_and_record(ctx, sink, args):
    """Runs the tool on the sink while recording its monitor; returns (rc, out, err, raw, rate, ch)."""
    rate, channels = sink_spec(sink[0])
    ident = endpoint_id(ctx, sink[1])
    raw = os.path.join(ctx.tmp, sink[0] + ".f32")
    recorder = subprocess.Popen(
        ["parecord", "--raw", "--format=float32le", f"--rate={rate}", f"--channels={channels}",
         f"--device={sink[0]}.monitor", raw], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        time.sleep(0.3)
        rc, out, err = run_tool(ctx, ["--endpoint", ident, *args])
        time.sleep(0.3)
    finally:
        recorder.terminate()
        recorder.wait(timeout=10)
    check(os.path.getsize(raw) > rate * channels * 4 // 2, "the recording is shorter than 0.5 s")
    return rc, out, err, raw, rate, channels


def case_usage(ctx):
    cases = [
        ([], 2, INVALID),
        (["--tone"], 2, INVALID),
        (["--endpoint", "x", "--seconds", "0"], 2, INVALID),
        (["--endpoint", "x", "--seconds", "600.5"], 2, INVALID),
        (["--endpoint", "x", "--seconds", "abc"], 2, INVALID),
        (["--endpoint", "x", "--tone-level", "1.5"], 2, INVALID),
        (["--endpoint", "x", "--tone-hz", "1e999"], 2, INVALID),
        (["--endpoint", "x", "--tone-hz", "1e308"], 2, INVALID),
        (["--endpoint", "x", "--seconds"], 2, USAGE),
        (["--endpoint", "x", "--loud", "1"], 2, USAGE),
    ]
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        results = list(pool.map(lambda c: run_tool(ctx, c[0]), cases))
    for (args, code, message), (rc, out, err) in zip(cases, results):
        check(rc == code, f"{args}: exit code {rc}, expected {code}")
        check(err == message + "\n", f"{args}: stderr {err!r}")
        check(out == "", f"{args}: stdout {out!r}")


def case_bad_id(ctx):
    rc, out, err = run_tool(ctx, ["--endpoint", "{0.0.0.00000000}.{no-such-endpoint}", "--seconds", "1"])
    check(rc == 1, f"exit code {rc}")
    check(re.fullmatch(r"IMMDeviceEnumerator::GetDevice failed \(HRESULT 0x[1-9a-f][0-9a-f]*\)\n", err),
          f"stderr {err!r}")
    check(out == "", f"stdout {out!r}")


def case_tone(ctx):
    rc, out, err, raw, rate, channels = play_and_record(
        ctx, TONE_SINK, ["--tone", "--tone-hz", "1000", "--tone-level", "0.25", "--seconds", "2"])
    check(rc == 0 and err == "", f"exit code {rc}, stderr {err!r}")
    expected = (f"mix format: {rate} Hz, {channels} ch, 32 bits, float\n"
                "playing a test tone for 2 s...\ndone\n")
    check(out == expected, f"stdout {out!r}, expected {expected!r}")
    # Measure half a second of the tone itself: leading silence cut, 0.1 s of settling skipped.
    # Under load Wine's stream can drop a few periods; peak and frequency do not depend on gaps
    # (sox estimates the frequency from the ratio of RMS slope to RMS level), and gaps can only
    # lower the RMS level, so these checks hold on a busy machine too.
    body = ("silence", "1", "0.01", "0.1%", "trim", "0.1", "0.5")
    # stat reads interleaved channels as one signal, so the frequency is measured on channel 1.
    stats = sox_stat(raw, rate, channels, "remix", "1", *body)
    check(stats["Length (seconds)"] > 0.45, f"less than 0.55 s of tone recorded: {stats}")
    check(abs(stats["Maximum amplitude"] - 0.25) < 0.005, f"peak: {stats}")
    check(abs(stats["Minimum amplitude"] + 0.25) < 0.005, f"negative peak: {stats}")
    check(abs(stats["Rough frequency"] - 1000) < 15, f"frequency: {stats}")
    # A sine of peak 0.25 has an RMS level of 0.177; a clipped or square wave would have more.
    check(0.1 < stats["RMS amplitude"] < 0.25 / 2 ** 0.5 + 0.003, f"not a sine: {stats}")
    # Every channel carries the same sample: their difference is silence.
    difference = sox_stat(raw, rate, channels, "remix", "1,2i", *body)
    check(difference["Maximum amplitude"] < 1e-6, f"channels differ: {difference}")


def case_silence(ctx):
    rc, out, err, raw, rate, channels = play_and_record(ctx, QUIET_SINK, ["--seconds", "1"])
    check(rc == 0 and err == "", f"exit code {rc}, stderr {err!r}")
    expected = (f"mix format: {rate} Hz, {channels} ch, 32 bits, float\n"
                "streaming silence for 1 s...\ndone\n")
    check(out == expected, f"stdout {out!r}, expected {expected!r}")
    stats = sox_stat(raw, rate, channels)
    check(stats["Maximum amplitude"] == 0 and stats["Minimum amplitude"] == 0, f"not silent: {stats}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=["usage", "bad-id", "tone", "silence"])
    parser.add_argument("--wine-run", required=True)
    parser.add_argument("--bin", required=True)
    parser.add_argument("--pulse-dir", required=True)
    ctx = parser.parse_args()
    with open(os.path.join(ctx.pulse_dir, "env")) as env:
        for line in env:
            key, _, value = line.strip().partition("=")
            if key:
                os.environ[key] = value
    with tempfile.TemporaryDirectory(prefix="pelwark-hold-") as tmp:
        ctx.tmp = tmp
        try:
            globals()["case_" + ctx.case.replace("-", "_")](ctx)
        except Failure as failure:
            print(f"FAILED {ctx.case}: {failure}", file=sys.stderr)
            return 1
    print(f"passed {ctx.case}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
