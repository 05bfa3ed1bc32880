#!/usr/bin/python3
"""The peer: the same read exchange done with pyserial, as a user's own script would do it.

Usage: peer_pyserial.py DEVICE [--reads N] [--samples FILE]
Prints the median, 99th percentile and maximum in microseconds.
"""
import argparse
import math
import sys
import time

import serial

WARMUP_READS = 50


def percentile(samples, fraction):
    ordered = sorted(samples)
    rank = min(max(math.ceil(fraction * len(ordered)), 1), len(ordered))
    return ordered[rank - 1]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("device")
    parser.add_argument("--reads", type=int, default=2000)
    parser.add_argument("--samples")
    args = parser.parse_args()

    port = serial.Serial(args.device, 9600, bytesize=8, parity="N", stopbits=1, timeout=0.3)
    port.reset_input_buffer()
    samples = []
    for i in range(WARMUP_READS + args.reads):
        t0 = time.perf_counter_ns()
        port.write(b"~0175\r")
        reply = port.read_until(b"\r")
        elapsed_us = (time.perf_counter_ns() - t0) / 1000.0
        if not reply.endswith(b"\r"):
            print("no reply from %s" % args.device, file=sys.stderr)
            return 1
        if i >= WARMUP_READS:
            samples.append(elapsed_us)
    port.close()
    if args.samples:
        with open(args.samples, "w") as f:
            f.write("".join("%.3f\n" % v for v in samples))
    print("peer p50_us=%.3f p99_us=%.3f max_us=%.3f reads=%d"
          % (percentile(samples, 0.5), percentile(samples, 0.99), max(samples), len(samples)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
