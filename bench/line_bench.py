#!/usr/bin/python3
"""norvak-monitord on one line of many modules: how often each module is read, what the
service costs, and what a module that stops answering costs the others.

Usage: line_bench.py [--build DIR] [--seconds N] [--modules 1,8,40,255] [--baud B]
                     [--dead K] [--cross N]
For each module count M: norvak-sim with --address 1-M --line-timing at B baud (default 9600,
characters spaced as a real line, half duplex), norvak-monitord --address 1-M on it with a
metrics file, for N seconds (default 60), then SIGTERM. With --dead K the last K modules are
silent from the start (unplugged before the service starts). With --cross N, N answering modules spread over the
line cross the maximum temperature (40 C) one way or the other every 5 s. Per run: the mean and the worst interval between two
reads of an answering module (from the simulator's log, with its times), the reads of a silent
module, the line's period from the metrics file, the service's CPU share (user + system from
wait4 over the run) and peak RSS (VmHWM), and whether the service warned that the line is too
slow; the share of periods (1 s windows aligned on the passes) in which every answering
module was read; the wire time of one read at B baud (10 characters of 10 bits) and the line's
period over the modules times that; and, with --cross, the time from the reply of the read that
crossed the limit to the reply of its output command, p50 and p99. Prints one table. Not part of ./test.sh or CTest: the figures depend on the machine.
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
from run_all import Sim, machine, peak_rss_kb, percentile  # noqa: E402

SLOW_WARNING = "the line cannot read every module each second"


def read_times(sim, modules):
    """{address: [times of its reads]} from the simulator's log."""
    times = {a: [] for a in range(1, modules + 1)}
    # The command names its module: "rx ~0575", "rx ~10075" (the address as %02d, then 75).
    pattern = re.compile(r"^rx ~(\d+)75$")
    with sim.cond:
        lines = list(sim.lines)
    for when, line in lines:
        m = pattern.match(line)
        if m:
            address = int(m.group(1))
            if address in times:
                times[address].append(when)
    return times


def intervals(times):
    return [b - a for a, b in zip(times, times[1:])]


def period_share(times, answering):
    """Share of the 1 s windows, aligned on the first pass, in which every module of
    `answering` was read; the windows from the first read of them all to the last."""
    firsts = [times[a][0] for a in answering if times[a]]
    lasts = [times[a][-1] for a in answering if times[a]]
    if len(firsts) < len(answering):
        return float("nan"), 0
    t0 = min(firsts) - 0.25
    windows = int((min(lasts) - t0) // 1.0)
    if windows <= 0:
        return float("nan"), 0
    full = 0
    cursor = {a: 0 for a in answering}
    for k in range(windows):
        start, end = t0 + k, t0 + k + 1
        ok = True
        for a in answering:
            ts = times[a]
            i = cursor[a]
            while i < len(ts) and ts[i] < start:
                i += 1
            cursor[a] = i
            if i >= len(ts) or ts[i] >= end:
                ok = False
        full += 1 if ok else 0
    return full / windows, windows


def crossing_latencies(sim, limit=40):
    """Seconds from the reply of a read whose value crossed the limit to the reply of the
    output command that followed for that module."""
    with sim.cond:
        lines = list(sim.lines)
    last_value = {}
    crossed = {}
    pending_read = None
    pending_output = None
    out = []
    for when, line in lines:
        read = re.match(r"^rx ~(\d+)75$", line)
        output = re.match(r"^rx #(\d+)1[01]0[01]$", line)
        if read:
            pending_read = int(read.group(1))
            pending_output = None
        elif output:
            pending_output = int(output.group(1))
            pending_read = None
        elif line.startswith("tx !") and pending_read is not None:
            try:
                value = int(line[4:], 16)
            except ValueError:
                value = None
            a = pending_read
            if value is not None and a in last_value and \
                    (last_value[a] >= limit) != (value >= limit):
                crossed[a] = when
            if value is not None:
                last_value[a] = value
            pending_read = None
        elif line.startswith("tx >") and pending_output is not None:
            a = pending_output
            if a in crossed:
                out.append(when - crossed.pop(a))
            pending_output = None
    return sorted(out)


def one_run(build, work, modules, seconds, baud, dead, cross):
    link = os.path.join(work, "com%d" % modules)
    metrics = os.path.join(work, "line%d.prom" % modules)
    addresses = "1" if modules == 1 else "1-%d" % modules
    sim = Sim(build, work, "com%d" % modules,
              ["--address", addresses, "--line-timing", "--baud", str(baud), "--temp", "25"])
    # The dead modules are silent from the start: unplugged before the service starts.
    silent = list(range(modules - dead + 1, modules + 1))
    for a in silent:
        sim.control("@%d fault silence" % a)
        sim.wait_for(lambda l, a=a: l.startswith("@%d fault silence on" % a), 10)
    env = {k: v for k, v in os.environ.items() if not k.startswith("NORVAK_COM")}
    env["NORVAK_COM1"] = link
    exe = os.path.join(build, "service", "norvak-monitord")
    # The log into a file: a pipe left unread would fill with the start's lines.
    log_path = os.path.join(work, "line%d.log" % modules)
    log_file = open(log_path, "w")
    proc = subprocess.Popen([exe, "--address", addresses, "--baud", str(baud),
                             "--max-temp", "40", "--min-free", "0", "--metrics-file", metrics],
                            stdout=log_file, stderr=subprocess.STDOUT, text=True, env=env)
    started = time.monotonic()
    answering_set = [a for a in range(1, modules + 1) if a not in silent]
    crossers = [answering_set[(i * len(answering_set)) // cross] for i in range(cross)] \
        if cross else []
    hot = False
    next_cross = time.monotonic() + 5
    hwm = 0
    while time.monotonic() - started < seconds:
        time.sleep(0.2)
        hwm = max(hwm, peak_rss_kb(proc.pid))
        if crossers and time.monotonic() >= next_cross:
            hot = not hot
            for a in crossers:
                sim.control("@%d temp %d" % (a, 45 if hot else 25) if modules > 1
                            else "temp %d" % (45 if hot else 25))
            next_cross += 5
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
    log_file.close()
    with open(log_path) as f:
        log = f.read()
    elapsed = time.monotonic() - started
    sim.stop()
    times = read_times(sim, modules)
    answering = [a for a in times if a not in silent]
    gaps = [g for a in answering for g in intervals(times[a])]
    share, windows = period_share(times, answering)
    latencies = crossing_latencies(sim)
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
        "share": share,
        "windows": windows,
        "p50": percentile(latencies, 0.50),
        "p99": percentile(latencies, 0.99),
        "crossings": len(latencies),
        "status": os.waitstatus_to_exitcode(status),
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build", "bench"))
    parser.add_argument("--seconds", type=int, default=60)
    parser.add_argument("--modules", default="1,8,40,255")
    parser.add_argument("--baud", type=int, default=9600)
    parser.add_argument("--dead", type=int, default=0)
    parser.add_argument("--cross", type=int, default=0)
    args = parser.parse_args()
    counts = [int(m) for m in args.modules.split(",")]
    print("norvak-monitord, one line at %d baud with line timing, %d s a run; %s"
          % (args.baud, args.seconds, machine()))
    # The simulator times what it sends, the reply ("!19" CR, 4 characters of 10 bits); the
    # command reaches it at once through the pseudo-terminal. A real line carries both (10).
    wire = 4 * 10 / args.baud
    print("| modules | dead | mean read interval | worst | periods all read | line period | "
          "period / (modules x %.2f ms) | silent module's reads | crossing to output reply "
          "p50 / p99 | CPU | peak RSS | slow-line warning |" % (wire * 1000))
    print("|---|---|---|---|---|---|---|---|---|---|---|---|")
    failed = False
    with tempfile.TemporaryDirectory(prefix="norvak-line-bench.") as work:
        for modules in counts:
            r = one_run(args.build, work, modules, args.seconds, args.baud,
                        min(args.dead, modules - 1), min(args.cross, modules))
            period = float(r["period"]) if r["period"] else r["mean"]
            latency = ("%.1f / %.1f ms (%d)" % (r["p50"] * 1000, r["p99"] * 1000, r["crossings"])
                       if r["crossings"] else "-")
            print("| %d | %d | %.3f s | %.3f s | %.2f %% of %d | %.3f s | %.2f | %d | %s | "
                  "%.2f %% | %.1f MB | %s |" % (
                      r["modules"], r["dead"], r["mean"], r["worst"], 100 * r["share"],
                      r["windows"], period, period / (modules * wire), r["silent_reads"],
                      latency, r["cpu"], r["rss"] / 1024.0, "yes" if r["warned"] else "no"))
            failed = failed or r["status"] != 0
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
