#!/usr/bin/python3
"""Runs every benchmark of the monitor against its floor or peer and prints one line per figure.

Usage: run_all.py --build DIR [--out DIR] [--cpu-seconds N] [--reads N] [--only NAME,...]
Called by bench/run.sh, which builds first. Writes results.json and the sample files to --out.
"""
import argparse
import json
import math
import os
import random
import re
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
READ_COMMAND = "~0175"
READ_REPLY = "!19"  # the simulator's default temperature, 25
BITS_PER_CHAR = 10
TICK_PERIOD_MS = 1000.0
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
STEPS = ["roundtrip", "line", "tick", "history", "cpu", "startup", "alarm", "gaps", "trend"]


def percentile(samples, fraction):
    ordered = sorted(samples)
    if not ordered:
        return float("nan")
    rank = min(max(math.ceil(fraction * len(ordered)), 1), len(ordered))
    return ordered[rank - 1]


def peak_rss_kb(pid):
    """VmHWM of a running process in kB, or 0 once it is gone."""
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


class Sim:
    """A norvak-sim process on its own link; every log line is kept with the time it arrived."""

    def __init__(self, build, workdir, name, args=()):
        self.link = os.path.join(workdir, name)
        exe = os.path.join(build, "sim", "norvak-sim")
        self.proc = subprocess.Popen([exe, "--link", self.link] + list(args),
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True, bufsize=1)
        self.lines = []
        self.cond = threading.Condition()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        if self.wait_for(lambda line: line.startswith("ready"), 10.0) is None:
            self.stop()
            raise RuntimeError("norvak-sim did not become ready")

    def _read(self):
        for line in self.proc.stdout:
            now = time.monotonic()
            with self.cond:
                self.lines.append((now, line.rstrip("\n")))
                self.cond.notify_all()
        with self.cond:
            self.cond.notify_all()

    def mark(self):
        with self.cond:
            return len(self.lines)

    def wait_for(self, match, timeout, start=0):
        """The first (time, line) from index `start` on that `match` accepts, or None."""
        deadline = time.monotonic() + timeout
        with self.cond:
            index = start
            while True:
                while index < len(self.lines):
                    if match(self.lines[index][1]):
                        return self.lines[index]
                    index += 1
                left = deadline - time.monotonic()
                if left <= 0 or self.proc.poll() is not None:
                    return None
                self.cond.wait(left)

    def control(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def count(self, prefix, start=0):
        with self.cond:
            return sum(1 for _, line in self.lines[start:] if line.startswith(prefix))

    def stop(self):
        try:
            self.control("quit")
        except (BrokenPipeError, OSError):
            pass
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


class App:
    """norvak-bench-app: the monitor's dialog from norvak_app, driven to press Active."""

    def __init__(self, build, link, args):
        env = dict(os.environ, NORVAK_COM1=link, QT_QPA_PLATFORM="offscreen")
        exe = os.path.join(build, "bench", "norvak-bench-app")
        self.proc = subprocess.Popen([exe] + list(args), stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                     text=True, bufsize=1, env=env)
        self.values = {}

    def wait_line(self, word, timeout):
        """Reads the driver's output up to a line that starts with `word`."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            line = self.proc.stdout.readline()
            if not line:
                return None
            fields = line.split()
            if len(fields) == 2:
                self.values[fields[0]] = fields[1]
            if fields and fields[0] == word:
                return line
        return None

    def finish(self, timeout=30):
        try:
            self.proc.stdin.close()
        except OSError:
            pass
        for line in self.proc.stdout:
            fields = line.split()
            if len(fields) == 2:
                self.values[fields[0]] = fields[1]
        try:
            self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        return self.values


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # utime and stime are fields 14 and 15 of the whole line, 12 and 13 after the name.
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


def run_benchmark(exe, args):
    out = subprocess.run([exe] + args + ["--benchmark_format=json"], check=True,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
    result = {}
    for bench in json.loads(out)["benchmarks"]:
        if bench.get("error_occurred"):
            raise RuntimeError("%s: %s" % (bench["name"], bench.get("error_message")))
        result[bench["name"].split("/iterations")[0].split("/real_time")[0]] = bench
    return result


def load_samples(path):
    with open(path) as f:
        return [float(v) for v in f if v.strip()]


def step_roundtrip(opt, res, work):
    sim = Sim(opt.build, work, "com-rt")
    try:
        samples = os.path.join(opt.out, "samples")
        os.makedirs(samples, exist_ok=True)
        run_benchmark(os.path.join(opt.build, "bench", "norvak-bench-roundtrip"),
                      ["--link=" + sim.link, "--reads=%d" % opt.reads, "--samples=" + samples])
        peer_file = os.path.join(samples, "peer.txt")
        subprocess.run([sys.executable, os.path.join(HERE, "peer_pyserial.py"), sim.link,
                        "--reads", str(opt.reads), "--samples", peer_file], check=True,
                       stdout=subprocess.DEVNULL)
    finally:
        sim.stop()
    peer = load_samples(peer_file)
    module = load_samples(os.path.join(samples, "module.txt"))
    floor = load_samples(os.path.join(samples, "floor.txt"))
    res["roundtrip"] = {
        "module_p50_us": percentile(module, 0.5),
        "module_p99_us": percentile(module, 0.99),
        "floor_p50_us": percentile(floor, 0.5),
        "floor_p99_us": percentile(floor, 0.99),
        "peer_p50_us": percentile(peer, 0.5),
        "peer_p99_us": percentile(peer, 0.99),
        "reads": opt.reads,
    }


def step_line(opt, res, work):
    sim = Sim(opt.build, work, "com-line", ["--line-timing", "--baud", "9600"])
    try:
        reads = max(100, opt.reads // 10)
        samples = os.path.join(opt.out, "samples-line")
        os.makedirs(samples, exist_ok=True)
        run_benchmark(os.path.join(opt.build, "bench", "norvak-bench-roundtrip"),
                      ["--link=" + sim.link, "--reads=%d" % reads, "--rounds=2",
                       "--samples=" + samples])
    finally:
        sim.stop()
    module = load_samples(os.path.join(samples, "module.txt"))
    floor = load_samples(os.path.join(samples, "floor.txt"))
    chars = len(READ_COMMAND) + 1 + len(READ_REPLY) + 1
    res["line"] = {
        "module_p50_ms": percentile(module, 0.5) / 1000.0,
        "module_p99_ms": percentile(module, 0.99) / 1000.0,
        "floor_p50_ms": percentile(floor, 0.5) / 1000.0,
        "line_ms": chars * BITS_PER_CHAR / 9600.0 * 1000.0,
        "reply_line_ms": (len(READ_REPLY) + 1) * BITS_PER_CHAR / 9600.0 * 1000.0,
        "reads": reads,
    }


def step_tick(opt, res, work):
    # The median of five repetitions: other work on the machine moves single runs a lot.
    bench = run_benchmark(os.path.join(opt.build, "bench", "norvak-bench-tick"),
                          ["--benchmark_min_time=0.2", "--benchmark_repetitions=5",
                           "--benchmark_report_aggregates_only=true"])
    res["tick"] = {b["run_name"]: b["cpu_time"] for b in bench.values()
                   if b.get("aggregate_name") == "median"}


def step_history(opt, res, work):
    # The day's file (about 200 MB) is made in the work folder once; the read is timed.
    bench = run_benchmark(os.path.join(opt.build, "bench", "norvak-bench-history"),
                          ["--dir", work, "--benchmark_filter=BM_ReadLastHour",
                           "--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true"])
    res["history"] = {b["run_name"]: b["real_time"] for b in bench.values()
                      if b.get("aggregate_name") == "median"}


def step_cpu(opt, res, work):
    sim = Sim(opt.build, work, "com-cpu")
    try:
        app = App(opt.build, sim.link, ["--active"])
        if app.wait_line("running", 15) is None:
            raise RuntimeError("the dialog did not start its run")
        mark = sim.mark()
        c0, t0 = cpu_seconds(app.proc.pid), time.monotonic()
        time.sleep(opt.cpu_seconds)
        c1, t1 = cpu_seconds(app.proc.pid), time.monotonic()
        reads = sim.count("rx " + READ_COMMAND, mark)
        app.finish()
    finally:
        sim.stop()
    res["cpu"] = {"share_pct": (c1 - c0) / (t1 - t0) * 100.0, "cpu_s": c1 - c0,
                  "seconds": t1 - t0, "reads": reads}


def step_trend(opt, res, work):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    exe = os.path.join(opt.build, "bench", "norvak-bench-trend")
    out = subprocess.run([exe, "--benchmark_format=json", "--benchmark_repetitions=5",
                          "--benchmark_report_aggregates_only=true"], check=True, env=env,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
    r = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") not in (None, "median"):
            continue
        name = b["run_name"].split("/iterations")[0]
        r[name] = b
    cpu = subprocess.run([os.path.join(opt.build, "bench", "norvak-bench-trend-cpu"),
                          "--seconds", "%d" % max(5, int(opt.cpu_seconds))], check=True, env=env,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
    fields = dict(kv.split("=") for kv in cpu.split()[1:])
    opening = subprocess.run([os.path.join(opt.build, "bench", "norvak-bench-trend-open"),
                              "--rounds", "5", "--dir", work], check=True, env=env,
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
    median = re.search(r"median ([0-9.]+) ms, worst ([0-9.]+) ms", opening)
    res["trend"] = {
        "open_ms": float(median.group(1)), "open_worst_ms": float(median.group(2)),
        "decimate_day_us": r["BM_TrendDecimateDay800"]["real_time"],
        "paint_day_ms": r["BM_TrendPaintDay"]["real_time"],
        "paint_window_ms": r["BM_TrendPaintWindow40Hours"]["real_time"],
        "memory_bytes": r["BM_TrendMemory40Days"]["bytes"],
        "bytes_per_reading": r["BM_TrendMemory40Days"]["bytes_per_reading"],
        "cpu_share_pct": float(fields["share_pct"]), "cpu_seconds": float(fields["seconds"]),
    }


def time_v(cmd, env, timeout):
    """Runs `cmd` under /usr/bin/time -v; returns (stdout, peak RSS in kB, start ns)."""
    start = time.time_ns()
    done = subprocess.run(["/usr/bin/time", "-v"] + cmd, env=env, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True, timeout=timeout)
    rss = None
    for line in done.stderr.splitlines():
        if "Maximum resident set size" in line:
            rss = int(line.split(":")[1])
    return done.stdout, rss, start


def step_startup(opt, res, work):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", NORVAK_COM1=os.path.join(work, "none"))
    programs = {
        "ours": [os.path.join(opt.build, "bench", "norvak-bench-app"), "--quit-when-shown"],
        "floor": [os.path.join(opt.build, "bench", "norvak-bench-floor-dialog"),
                  "--quit-when-shown"],
    }
    runs = {name: {"ms": [], "rss": []} for name in programs}
    for _ in range(opt.startup_runs):
        for name, cmd in programs.items():
            out, rss, start = time_v(cmd, env, 30)
            shown = [int(l.split()[1]) for l in out.splitlines() if l.startswith("shown_ns")]
            if not shown or rss is None:
                raise RuntimeError("%s did not report its dialog shown" % name)
            runs[name]["ms"].append((shown[0] - start) / 1e6)
            runs[name]["rss"].append(rss)
    # The real executable, for its peak memory: it runs until it is stopped.
    real = os.path.join(opt.build, "app", "norvak-monitor")
    _, real_rss, _ = time_v(["timeout", "-s", "TERM", "2", real], env, 30)
    res["startup"] = {
        "ours_ms": statistics.median(runs["ours"]["ms"]),
        "floor_ms": statistics.median(runs["floor"]["ms"]),
        "ours_min_ms": min(runs["ours"]["ms"]),
        "floor_min_ms": min(runs["floor"]["ms"]),
        "ours_rss_kb": statistics.median(runs["ours"]["rss"]),
        "floor_rss_kb": statistics.median(runs["floor"]["rss"]),
        "real_rss_kb": real_rss,
        "runs": opt.startup_runs,
    }


def step_alarm(opt, res, work):
    sim = Sim(opt.build, work, "com-alarm", ["--temp", "30"])
    latencies = []
    try:
        app = App(opt.build, sim.link, ["--active"])
        if app.wait_line("running", 15) is None:
            raise RuntimeError("the dialog did not start its run")
        if sim.wait_for(lambda l: l == "rx " + READ_COMMAND, 5) is None:
            raise RuntimeError("no tick reached the simulator")
        rng = random.Random(6)
        for i in range(opt.crossings):
            above = i % 2 == 0
            # A random phase against the tick, so the crossings sample the whole period.
            time.sleep(rng.uniform(0.2, 1.2))
            mark = sim.mark()
            t0 = time.monotonic()
            sim.control("temp %d" % (45 if above else 30))
            want = "out 0 %d" % (1 if above else 0)
            hit = sim.wait_for(lambda l: l == want, 5, mark)
            if hit is None:
                raise RuntimeError("no output command after crossing %d" % i)
            latencies.append((hit[0] - t0) * 1000.0)
        app.finish()
    finally:
        sim.stop()
    # When each tick's read reached the simulator: the period the ticks really keep.
    reads = [t for t, l in sim.lines if l == "rx " + READ_COMMAND]
    intervals = [(b - a) * 1000.0 for a, b in zip(reads, reads[1:])]
    res["alarm"] = {"max_ms": max(latencies), "p50_ms": statistics.median(latencies),
                    "min_ms": min(latencies), "all_ms": latencies,
                    "tick_p50_ms": statistics.median(intervals), "tick_max_ms": max(intervals),
                    "tick_min_ms": min(intervals),
                    "tick_over_1000_ms": sum(1 for i in intervals if i > TICK_PERIOD_MS)
                    / len(intervals)}


def run_gaps(opt, work, silent):
    sim = Sim(opt.build, work, "com-gap-%s" % ("silent" if silent else "healthy"))
    try:
        app = App(opt.build, sim.link, ["--active", "--probe-ms", "5"])
        if app.wait_line("running", 15) is None:
            raise RuntimeError("the dialog did not start its run")
        if silent:
            sim.control("fault silence")
        app.proc.stdin.write("probe\n")
        app.proc.stdin.flush()
        time.sleep(opt.gap_seconds)
        app.proc.stdin.write("stop\n")
        app.proc.stdin.flush()
        values = app.finish()
    finally:
        sim.stop()
    return {k: float(v) for k, v in values.items() if k.endswith("_ms")}


def step_gaps(opt, res, work):
    res["gaps"] = {"healthy": run_gaps(opt, work, False), "silent": run_gaps(opt, work, True),
                   "seconds": opt.gap_seconds}


def line(name, ours, other, ratio, goal, verdict):
    return "%-32s %12s  %-22s %8s  %-26s %s" % (name, ours, other, ratio, goal, verdict)


def report(res):
    rows = [line("figure", "ours", "floor/peer", "ratio", "goal", "result")]
    yes = lambda ok: "pass" if ok else "MISS"
    if "roundtrip" in res:
        r = res["roundtrip"]
        ratio = r["module_p50_us"] / r["floor_p50_us"]
        rows.append(line("exchange median (us)", "%.1f" % r["module_p50_us"],
                         "floor %.1f" % r["floor_p50_us"], "%.2f" % ratio, "<= 1.2 x floor",
                         yes(ratio <= 1.2)))
        ratio = r["module_p50_us"] / r["peer_p50_us"]
        rows.append(line("exchange median vs peer (us)", "%.1f" % r["module_p50_us"],
                         "peer %.1f" % r["peer_p50_us"], "%.2f" % ratio, "< 1 x peer",
                         yes(ratio < 1.0)))
        rows.append(line("exchange p99 (us)", "%.1f" % r["module_p99_us"],
                         "floor %.1f" % r["floor_p99_us"],
                         "%.2f" % (r["module_p99_us"] / r["floor_p99_us"]),
                         "report (peer %.1f)" % r["peer_p99_us"], "-"))
    if "line" in res:
        r = res["line"]
        bound = r["line_ms"] * 1.1 + 1.0
        rows.append(line("exchange at 9600 baud (ms)", "%.2f" % r["module_p50_ms"],
                         "line %.2f" % r["line_ms"], "%.2f" % (r["module_p50_ms"] / r["line_ms"]),
                         "<= %.2f (1.1 x line + 1)" % bound, yes(r["module_p50_ms"] <= bound)))
        rows.append(line("exchange at 9600 baud p99 (ms)", "%.2f" % r["module_p99_ms"],
                         "line %.2f" % r["line_ms"], "%.2f" % (r["module_p99_ms"] / r["line_ms"]),
                         "<= %.2f" % bound, yes(r["module_p99_ms"] <= bound)))
        rows.append(line("exchange at 9600 baud vs floor", "%.2f" % r["module_p50_ms"],
                         "floor %.2f" % r["floor_p50_ms"],
                         "%.2f" % (r["module_p50_ms"] / r["floor_p50_ms"]), "report", "-"))
    if "tick" in res:
        r = res["tick"]
        rows.append(line("tick CPU, fake exchange (ns)", "%.0f" % r["BM_TickSteady"], "-", "-",
                         "report", "-"))
        rows.append(line("tick CPU, alarm change (ns)", "%.0f" % r["BM_TickAlarmChange"], "-",
                         "-", "report", "-"))
        rows.append(line("tick CPU, real statvfs (ns)", "%.0f" % r["BM_TickRealDiskQuery"], "-",
                         "-", "report", "-"))
    if "history" in res:
        ms = res["history"]["BM_ReadLastHour"]
        rows.append(line("history, last hour of 24 h (ms)", "%.1f" % ms, "-", "-",
                         "<= 1000 (40 modules)", yes(ms <= 1000)))
    if "cpu" in res:
        r = res["cpu"]
        rows.append(line("CPU share, %.0f s run (%% core)" % r["seconds"], "%.3f" % r["share_pct"],
                         "%d reads" % r["reads"], "-", "< 0.5 %", yes(r["share_pct"] < 0.5)))
    if "startup" in res:
        r = res["startup"]
        ratio = r["ours_ms"] / r["floor_ms"]
        rows.append(line("start-up to shown (ms)", "%.1f" % r["ours_ms"],
                         "floor %.1f" % r["floor_ms"], "%.2f" % ratio, "<= 1.15 x floor",
                         yes(ratio <= 1.15)))
        ratio = r["ours_rss_kb"] / r["floor_rss_kb"]
        rows.append(line("peak RSS (MB)", "%.1f" % (r["ours_rss_kb"] / 1024.0),
                         "floor %.1f" % (r["floor_rss_kb"] / 1024.0), "%.2f" % ratio,
                         "<= 1.15 x floor", yes(ratio <= 1.15)))
        if r.get("real_rss_kb"):
            ratio = r["real_rss_kb"] / r["floor_rss_kb"]
            rows.append(line("peak RSS norvak-monitor (MB)", "%.1f" % (r["real_rss_kb"] / 1024.0),
                             "floor %.1f" % (r["floor_rss_kb"] / 1024.0), "%.2f" % ratio,
                             "<= 1.15 x floor", yes(ratio <= 1.15)))
    if "alarm" in res:
        r = res["alarm"]
        exchange_ms = res.get("roundtrip", {}).get("module_p50_us", 100.0) / 1000.0
        bound = TICK_PERIOD_MS + 2 * exchange_ms
        rows.append(line("alarm latency max (ms)", "%.1f" % r["max_ms"],
                         "median %.1f" % r["p50_ms"], "-",
                         "<= %.1f (tick + 2 exch.)" % bound, yes(r["max_ms"] <= bound)))
        rows.append(line("tick interval at the sim (ms)", "%.1f" % r["tick_p50_ms"],
                         "max %.1f" % r["tick_max_ms"], "-", "min %.1f" % r["tick_min_ms"],
                         "-"))
        # The ticks come one wait-loop pass late, not every 1000 ms: the same bound on the
        # interval they really keep.
        bound = r["tick_max_ms"] + 2 * exchange_ms
        rows.append(line("alarm latency vs real tick (ms)", "%.1f" % r["max_ms"],
                         "tick max %.1f" % r["tick_max_ms"], "-",
                         "<= %.1f (real tick + 2)" % bound, yes(r["max_ms"] <= bound)))
    if "trend" in res:
        r = res["trend"]
        rows.append(line("trend: decimate 24 h, 800 col (us)", "%.0f" % r["decimate_day_us"],
                         "-", "-", "< 5000", yes(r["decimate_day_us"] < 5000)))
        rows.append(line("trend: repaint 24 h, 800x300 (ms)", "%.2f" % r["paint_day_ms"], "-",
                         "-", "<= 5", yes(r["paint_day_ms"] <= 5)))
        rows.append(line("trend: window, 40 x 1 h (ms)", "%.2f" % r["paint_window_ms"], "-", "-",
                         "<= 16", yes(r["paint_window_ms"] <= 16)))
        rows.append(line("trend: 40 x 24 h held (MB)", "%.1f" % (r["memory_bytes"] / 1e6),
                         "%.2f B/reading" % r["bytes_per_reading"], "-", "report", "-"))
        rows.append(line("trend: CPU, 40 fed at 1 Hz (%)", "%.2f" % r["cpu_share_pct"],
                         "%.0f s" % r["cpu_seconds"], "-", "< 1", yes(r["cpu_share_pct"] < 1)))
        rows.append(line("trend: first opening, 40 x 24 h file (ms)", "%.1f" % r["open_ms"],
                         "worst %.1f" % r["open_worst_ms"], "-", "<= 1000",
                         yes(r["open_worst_ms"] <= 1000)))
    if "gaps" in res:
        for kind in ("healthy", "silent"):
            r = res["gaps"][kind]
            rows.append(line("longest event gap, %s (ms)" % kind, "%.1f" % r["run_gap_ms"],
                             "stop %.0f" % r.get("stop_gap_ms", float("nan")), "-", "report", "-"))
    return rows


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--out", default=None)
    parser.add_argument("--cpu-seconds", type=float, default=60.0)
    parser.add_argument("--reads", type=int, default=2000)
    parser.add_argument("--crossings", type=int, default=20)
    parser.add_argument("--gap-seconds", type=float, default=10.0)
    parser.add_argument("--startup-runs", type=int, default=20)
    parser.add_argument("--only", default=",".join(STEPS))
    opt = parser.parse_args()
    opt.build = os.path.abspath(opt.build)
    opt.out = os.path.abspath(opt.out or os.path.join(opt.build, "bench", "results"))
    os.makedirs(opt.out, exist_ok=True)
    res = {"date": time.strftime("%Y-%m-%d %H:%M"), "machine": machine()}
    with tempfile.TemporaryDirectory(prefix="norvak-bench-") as work:
        for step in opt.only.split(","):
            print("running %s ..." % step, file=sys.stderr, flush=True)
            try:
                globals()["step_" + step](opt, res, work)
            except Exception as err:  # one failed step must not hide the others' figures
                print("  %s failed: %s" % (step, err), file=sys.stderr)
                res.setdefault("failed", {})[step] = str(err)
    with open(os.path.join(opt.out, "results.json"), "w") as f:
        json.dump(res, f, indent=1)
    print("# %s, %s" % (res["machine"], res["date"]))
    for row in report(res):
        print(row)
    for step, err in res.get("failed", {}).items():
        print(line(step, "-", "-", "-", "-", "FAILED: " + err))
    return 1 if res.get("failed") else 0


def machine():
    model = "unknown CPU"
    with open("/proc/cpuinfo") as f:
        for l in f:
            if l.startswith("model name"):
                model = l.split(":", 1)[1].strip()
                break
    return "%s, %d cores, Linux %s" % (model, os.cpu_count(), os.uname().release)


if __name__ == "__main__":
    sys.exit(main())
