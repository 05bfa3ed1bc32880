#!/usr/bin/python3
"""From an alarm's reading to its desktop notification on the bus.

Usage: notify_bench.py [--build DIR] [--samples N] [--seed S]
A desktop of its own (Xvfb, a private session bus, dunst), norvak-sim with a control FIFO and
norvak-monitor --start on it (offscreen, the bus's notifications), and dbus-monitor watching
the Notify calls. N times (default 30): after a random pause of 0 to 1.5 s (any phase of the
once-a-second reading), "temp 50" goes into the FIFO (the maximum is 40), and the time from
that write to the Notify call of "alarm on, not acknowledged" (dbus-monitor's time stamp) is
one sample; the next reading sees the new temperature, so the reading itself is in it. Then
"temp 25" and its "alarm over" notice, so the next rise is a new alarm. Prints p50, p99 and
the worst; the goal is p99 <= 1.5 s. Not part of ./test.sh or CTest.
"""
import argparse
import os
import random
import re
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from run_all import machine, percentile  # noqa: E402

GOAL_P99_S = 1.5
BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%s</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


class NotifyWatch:
    """dbus-monitor on the Notify calls: (time stamp, body) of each, as they come."""

    HEAD = re.compile(r"^method call time=(\d+\.\d+) .*member=Notify$")
    STRING = re.compile(r'^\s+string "(.*)"$')

    def __init__(self, env):
        rule = "type='method_call',interface='org.freedesktop.Notifications',member='Notify'"
        self.proc = subprocess.Popen(["dbus-monitor", "--session", rule], env=env,
                                     stdout=subprocess.PIPE, text=True, bufsize=1)
        self.calls = []
        self.cond = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        stamp, strings = None, []
        for line in self.proc.stdout:
            m = self.HEAD.match(line.rstrip("\n"))
            if m:
                stamp, strings = float(m.group(1)), []
                continue
            s = self.STRING.match(line.rstrip("\n"))
            if stamp is not None and s:
                strings.append(s.group(1))
                # app name, icon, summary, body
                if len(strings) == 4:
                    with self.cond:
                        self.calls.append((stamp, strings[3]))
                        self.cond.notify_all()
                    stamp = None

    def wait_for(self, prefix, after, timeout):
        """The time stamp of the first call after `after` whose body starts with `prefix`."""
        deadline = time.monotonic() + timeout
        with self.cond:
            while True:
                for stamp, body in self.calls:
                    if stamp >= after and body.startswith(prefix):
                        return stamp
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self.cond.wait(left)


def start(cmd, env, **kw):
    return subprocess.Popen(cmd, env=env, stdin=subprocess.DEVNULL, **kw)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--build", default=os.path.join(HERE, "..", "build", "default"))
    ap.add_argument("--samples", type=int, default=30)
    ap.add_argument("--seed", type=int, default=None)
    opt = ap.parse_args()
    rng = random.Random(opt.seed)
    procs = []
    with tempfile.TemporaryDirectory(prefix="norvak-notify-") as work:
        try:
            env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, "config"),
                       XDG_RUNTIME_DIR=work)
            env.pop("XDG_CURRENT_DESKTOP", None)
            xvfb = start(["Xvfb", "-displayfd", "1", "-screen", "0", "640x480x24",
                          "-nolisten", "tcp"], env, stdout=subprocess.PIPE, text=True)
            procs.append(xvfb)
            env["DISPLAY"] = ":" + xvfb.stdout.readline().strip()
            config = os.path.join(work, "session.conf")
            with open(config, "w") as f:
                f.write(BUS_CONFIG % work)
            bus = start(["dbus-daemon", "--config-file=" + config, "--nofork",
                         "--print-address=1"], env, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, text=True)
            procs.append(bus)
            env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
            watch = NotifyWatch(env)
            procs.append(watch.proc)
            procs.append(start(["dunst"], env, stderr=subprocess.DEVNULL))
            fifo = os.path.join(work, "control")
            link = os.path.join(work, "com")
            sim = start([os.path.join(opt.build, "sim", "norvak-sim"), "--link", link,
                         "--control", fifo, "--temp", "25"], env, stdout=subprocess.DEVNULL)
            procs.append(sim)
            while not (os.path.exists(fifo) and os.path.islink(link)):
                time.sleep(0.02)
            control = open(fifo, "w", buffering=1)
            app_env = dict(env, NORVAK_COM1=link, QT_QPA_PLATFORM="offscreen")
            procs.append(start([os.path.join(opt.build, "app", "norvak-monitor"), "--start"],
                               app_env, stderr=subprocess.DEVNULL))
            time.sleep(2.0)  # dunst owns its name and the run has read once

            samples = []
            for _ in range(opt.samples):
                time.sleep(rng.uniform(0.0, 1.5))
                sent = time.time()
                control.write("temp 50\n")
                seen = watch.wait_for("alarm on, not acknowledged", sent, 5.0)
                if seen is None:
                    print("no notification within 5 s", file=sys.stderr)
                    return 1
                samples.append(seen - sent)
                control.write("temp 25\n")
                if watch.wait_for("alarm over", seen, 5.0) is None:
                    print("no notice of the alarm's end within 5 s", file=sys.stderr)
                    return 1
            control.write("quit\n")
        finally:
            for p in reversed(procs):
                if p.poll() is None:
                    p.terminate()
                    try:
                        p.wait(5)
                    except subprocess.TimeoutExpired:
                        p.kill()
    p50, p99 = percentile(samples, 0.5), percentile(samples, 0.99)
    print("machine: %s" % machine())
    print("alarm reading to Notify on the bus, %d samples: p50 %.0f ms, p99 %.0f ms, "
          "worst %.0f ms (goal p99 <= %.0f ms): %s"
          % (len(samples), p50 * 1000, p99 * 1000, max(samples) * 1000, GOAL_P99_S * 1000,
             "met" if p99 <= GOAL_P99_S else "NOT met"))
    return 0 if p99 <= GOAL_P99_S else 1


if __name__ == "__main__":
    sys.exit(main())
