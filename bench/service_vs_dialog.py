#!/usr/bin/python3
"""norvak-monitord beside norvak-monitor, in one run: peak RSS and CPU share of each program
over the same time against a simulator of its own.

Usage: service_vs_dialog.py [--build DIR] [--seconds N] [--rounds N]
Builds the three programs in DIR (default build/bench, as bench/run.sh makes it), starts two
norvak-sim processes with the same temperature wave, then norvak-monitord and norvak-monitor
--start (offscreen) at the same moment, stops both after N seconds (default 60) with SIGTERM.
Peak RSS is VmHWM of /proc/PID/status, read every second and last just before the stop (the
ru_maxrss of wait4 would count this Python process too: exec after vfork keeps the parent's
high-water mark); CPU time is user + system from wait4, so the teardown counts. Prints one
table; exits 1 when a goal is missed.
Not part of ./test.sh or CTest: the figures depend on the machine and its load.
"""
import argparse
import os
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from run_all import Sim, machine, peak_rss_kb  # noqa: E402

RSS_GOAL = 0.40  # the service's peak RSS at most this share of the dialog's
WAVE = "wave:30:50:60"


def start(exe, args, link, extra_env):
    env = {k: v for k, v in os.environ.items() if not k.startswith("NORVAK_COM")}
    env.update(extra_env, NORVAK_COM1=link)
    return subprocess.Popen([exe] + args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            env=env)


def stop(proc, hwm):
    """SIGTERM, then (peak RSS in kB, CPU seconds, status)."""
    hwm = max(hwm, peak_rss_kb(proc.pid))
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    return hwm, usage.ru_utime + usage.ru_stime, proc.returncode


def one_round(build, work, seconds, index):
    sims = [Sim(build, work, "com-d%d" % index, ["--profile", WAVE]),
            Sim(build, work, "com-m%d" % index, ["--profile", WAVE])]
    try:
        t0 = time.monotonic()
        daemon = start(os.path.join(build, "service", "norvak-monitord"), [], sims[0].link, {})
        dialog = start(os.path.join(build, "app", "norvak-monitor"), ["--start"], sims[1].link,
                       {"QT_QPA_PLATFORM": "offscreen"})
        hwm = {daemon.pid: 0, dialog.pid: 0}
        while time.monotonic() - t0 < seconds:
            time.sleep(min(1.0, max(0.0, seconds - (time.monotonic() - t0))))
            for pid in hwm:
                hwm[pid] = max(hwm[pid], peak_rss_kb(pid))
        # Stopped in turn, so neither one's teardown is counted in the other's time.
        d = stop(daemon, hwm[daemon.pid])
        t_d = time.monotonic() - t0
        m = stop(dialog, hwm[dialog.pid])
        t_m = time.monotonic() - t0
        reads = [sim.count("rx ~0175") for sim in sims]
    finally:
        for sim in sims:
            sim.stop()
    for name, (rss, cpu, rc), proc in (("norvak-monitord", d, daemon),
                                       ("norvak-monitor", m, dialog)):
        # The daemon exits 0 after its teardown; the dialog has no handler and dies of SIGTERM.
        if rc not in (0, -signal.SIGTERM):
            raise RuntimeError("%s ended with %s: %s" % (name, rc, proc.stderr.read()))
    return {"monitord": {"rss_kb": d[0], "cpu_s": d[1], "wall_s": t_d, "reads": reads[0]},
            "monitor": {"rss_kb": m[0], "cpu_s": m[1], "wall_s": t_m, "reads": reads[1]}}


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--build", default=os.path.join(HERE, "..", "build", "bench"))
    ap.add_argument("--seconds", type=float, default=60.0)
    ap.add_argument("--rounds", type=int, default=1)
    opt = ap.parse_args()
    build = os.path.abspath(opt.build)
    if not os.path.isfile(os.path.join(build, "CMakeCache.txt")):
        subprocess.run(["cmake", "-S", os.path.join(HERE, ".."), "-B", build, "-G", "Ninja",
                        "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DNORVAK_BUILD_TESTS=OFF"],
                       check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build, "--target", "norvak-sim", "norvak-monitor",
                    "norvak-monitord"], check=True, stdout=subprocess.DEVNULL)

    print("machine: %s" % machine())
    print("%d round(s) of %.0f s, both programs at once, each against its own norvak-sim (%s)"
          % (opt.rounds, opt.seconds, WAVE))
    print("| round | program | peak RSS | CPU time | CPU share | reads |")
    print("|---|---|---|---|---|---|")
    ok = True
    with tempfile.TemporaryDirectory(prefix="norvak-bench-") as work:
        for r in range(opt.rounds):
            res = one_round(build, work, opt.seconds, r)
            for key, name in (("monitord", "norvak-monitord"), ("monitor", "norvak-monitor")):
                x = res[key]
                x["share"] = x["cpu_s"] / x["wall_s"]
                print("| %d | `%s` | %.1f MB | %.0f ms in %.1f s | %.3f %% of a core | %d |"
                      % (r + 1, name, x["rss_kb"] / 1024.0, x["cpu_s"] * 1000, x["wall_s"],
                         x["share"] * 100, x["reads"]))
            d, m = res["monitord"], res["monitor"]
            rss_ratio = d["rss_kb"] / m["rss_kb"]
            rss_ok = rss_ratio <= RSS_GOAL
            cpu_ok = d["share"] <= m["share"]
            ok = ok and rss_ok and cpu_ok
            print("| %d | ratio | %.0f %% of the dialog's (goal <= %.0f %%): %s | | %.2f x the "
                  "dialog's (goal <= 1): %s | |"
                  % (r + 1, rss_ratio * 100, RSS_GOAL * 100, "pass" if rss_ok else "miss",
                     d["share"] / m["share"] if m["share"] > 0 else float("inf"),
                     "pass" if cpu_ok else "miss"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
