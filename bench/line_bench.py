#!/usr/bin/python3
"""norvak-monitord on one line of many modules: how often each module is read, what the
service costs, and what a module that stops answering costs the others.

Usage: line_bench.py [--build DIR] [--seconds N] [--modules 1,8,40,255] [--baud B]
                     [--dead K]
For each module count M: norvak-sim with --address 1-M --line-timing at B baud (default 9600,
characters spaced as a real line, half duplex), norvak-monitord --address 1-M on it with a
metrics file, for N seconds (default 60), then SIGTERM. With --dead K the last K modules go
silent after the first pass and stay so. Per run: the mean and the worst interval between two
reads of an answering module (from the simulator's log, with its times), the reads of a silent
module, the line's period from the metrics file, the service's CPU share (user + system from
wait4 over the run) and peak RSS (VmHWM), and whether the service warned that the line is too
slow. Prints one table. Not part of ./test.sh or CTest: the figures depend on the machine.
"""
import argparse
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from run_all import Sim, machine  # noqa: E402

SLOW_WARNING = "the line cannot read every module each second"


def peak_rss_kb(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def read_times(sim, modules):
    """{address: [times of its reads]} from the simulator's log."""
    times = {a: [] for a in range(1, modules + 1)}
    pattern = re.compile(r"^(?:@(\d+) )?rx ~")
    with sim.cond:
        lines = list(sim.lines)
    for when, line in lines:
        m = pattern.match(line)
        if m:
            times[int(m.group(1) or 1)].append(when)
    return times


def intervals(times):
    return [b - a for a, b in zip(times, times[1:])]


def one_run(build, work, modules, seconds, baud, dead):
    link = os.path.join(work, "com%d" % modules)
    metrics = os.path.join(work, "line%d.prom" % modules)
    addresses = "1" if modules == 1 else "1-%d" % modules
    sim = Sim(build, work, "com%d" % modules,
              ["--address", addresses, "--line-timing", "--baud", str(baud), "--temp", "25"])
    env = {k: v for k, v in os.environ.items() if not k.startswith("NORVAK_COM")}
    env["NORVAK_COM1"] = link
    exe = os.path.join(build, "service", "norvak-monitord")
    proc = subprocess.Popen([exe, "--address", addresses, "--baud", str(baud),
                             "--metrics-file", metrics], stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True, env=env)
    started = time.monotonic()
    silent = list(range(modules - dead + 1, modules + 1))
    if dead:
        # After the first pass, so every module had its start.
        sim.wait_for(lambda l: l.startswith("@%d rx ~" % modules), 60)
        for a in silent:
            sim.control("@%d fault silence" % a)
    hwm = 0
    while time.monotonic() - started < seconds:
        time.sleep(1)
        hwm = max(hwm, peak_rss_kb(proc.pid))
    hwm = max(hwm, peak_rss_kb(proc.pid))
    period = ""
    try:
        with open(metrics) as f:
            m = re.search(r"^norvak_line_period_seconds\{[^}]*\} (\S+)$", f.read(), re.M)
            period = m.group(1) if m else ""
    except OSError:
        pass
    proc.send_signal(signal.SIGTERM)
    _, status, usage = os.wait4(proc.pid, 0)
    log = proc.stdout.read()
    elapsed = time.monotonic() - started
    sim.stop()
    times = read_times(sim, modules)
    answering = [a for a in times if a not in silent]
    gaps = [g for a in answering for g in intervals(times[a])]
    # The reads of a silent module after it went silent: its first tries, then growing gaps.
    silent_reads = max((len(times[a]) for a in silent), default=0)
    return {
        "modules": modules,
        "dead": dead,
        "mean": sum(gaps) / len(gaps) if gaps else float("nan"),
        "worst": max(gaps) if gaps else float("nan"),
        "silent_reads": silent_reads,
        "period": period,
        "cpu": 100.0 * (usage.ru_utime + usage.ru_stime) / elapsed,
        "rss": hwm,
        "warned": SLOW_WARNING in log,
        "status": os.waitstatus_to_exitcode(status),
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build", "bench"))
    parser.add_argument("--seconds", type=int, default=60)
    parser.add_argument("--modules", default="1,8,40,255")
    parser.add_argument("--baud", type=int, default=9600)
    parser.add_argument("--dead", type=int, default=0)
    args = parser.parse_args()
    counts = [int(m) for m in args.modules.split(",")]
    print("norvak-monitord, one line at %d baud with line timing, %d s a run; %s"
          % (args.baud, args.seconds, machine()))
    print("%7s %5s %10s %10s %8s %12s %7s %8s %7s" % (
        "modules", "dead", "mean s", "worst s", "period", "silent reads", "CPU %", "RSS kB",
        "warned"))
    failed = False
    with tempfile.TemporaryDirectory(prefix="norvak-line-bench.") as work:
        for modules in counts:
            r = one_run(args.build, work, modules, args.seconds, args.baud,
                        min(args.dead, modules - 1))
            print("%7d %5d %10.3f %10.3f %8s %12d %7.2f %8d %7s" % (
                r["modules"], r["dead"], r["mean"], r["worst"], r["period"] or "-",
                r["silent_reads"], r["cpu"], r["rss"], "yes" if r["warned"] else "no"))
            failed = failed or r["status"] != 0
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
