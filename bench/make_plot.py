#!/usr/bin/python3
"""Draws the round-trip distributions (ours, floor, peer) as an SVG of cumulative shares.

Usage: make_plot.py SAMPLES_DIR OUT.svg
Reads module.txt, floor.txt and peer.txt (one time in microseconds a line).
"""
import math
import os
import sys

WIDTH, HEIGHT = 720, 420
LEFT, RIGHT, TOP, BOTTOM = 70, 20, 40, 60
SERIES = [
    ("floor.txt", "floor: write/poll/read", "#2b8a3e"),
    ("module.txt", "ours: ModuleReadValue + serial library", "#1c64c8"),
    ("peer.txt", "peer: pyserial", "#c2410c"),
]


def load(path):
    with open(path) as f:
        return sorted(float(v) for v in f if v.strip())


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    data = []
    for name, label, colour in SERIES:
        path = os.path.join(sys.argv[1], name)
        if os.path.exists(path):
            data.append((load(path), label, colour))
    if not data:
        print("no samples in %s" % sys.argv[1], file=sys.stderr)
        return 1
    lo = min(s[0] for s, _, _ in data)
    hi = max(s[-1] for s, _, _ in data)
    x0 = 10 ** math.floor(math.log10(lo))
    x1 = 10 ** math.ceil(math.log10(hi))
    pw, ph = WIDTH - LEFT - RIGHT, HEIGHT - TOP - BOTTOM

    def px(v):
        return LEFT + (math.log10(v) - math.log10(x0)) / (math.log10(x1) - math.log10(x0)) * pw

    def py(share):
        return TOP + (1.0 - share) * ph

    out = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" '
           'font-family="sans-serif" font-size="12">' % (WIDTH, HEIGHT),
           '<rect width="100%" height="100%" fill="white"/>',
           '<text x="%d" y="22" font-size="14">Exchange round trip on a pseudo-terminal: '
           'share of reads done within a time</text>' % LEFT]
    decade = x0
    while decade <= x1 * 1.0001:
        for k in range(1, 10):
            v = decade * k
            if v > x1 * 1.0001:
                break
            x = px(v)
            out.append('<line x1="%.1f" y1="%d" x2="%.1f" y2="%d" stroke="%s"/>'
                       % (x, TOP, x, TOP + ph, "#bbb" if k == 1 else "#eee"))
            if k == 1:
                out.append('<text x="%.1f" y="%d" text-anchor="middle">%g</text>'
                           % (x, TOP + ph + 18, v))
        decade *= 10
    for share in (0, 0.25, 0.5, 0.75, 0.9, 1.0):
        y = py(share)
        out.append('<line x1="%d" y1="%.1f" x2="%d" y2="%.1f" stroke="#ddd"/>'
                   % (LEFT, y, LEFT + pw, y))
        out.append('<text x="%d" y="%.1f" text-anchor="end">%g%%</text>'
                   % (LEFT - 6, y + 4, share * 100))
    out.append('<text x="%d" y="%d" text-anchor="middle">round trip (microseconds, '
               'log scale)</text>' % (LEFT + pw / 2, HEIGHT - 20))
    out.append('<rect x="%d" y="%d" width="%d" height="%d" fill="none" stroke="#555"/>'
               % (LEFT, TOP, pw, ph))
    for i, (samples, label, colour) in enumerate(data):
        n = len(samples)
        points = ["%.1f,%.1f" % (px(samples[0]), py(0))]
        step = max(1, n // 400)
        for j in range(0, n, step):
            points.append("%.1f,%.1f" % (px(samples[j]), py((j + 1) / n)))
        points.append("%.1f,%.1f" % (px(samples[-1]), py(1.0)))
        out.append('<polyline fill="none" stroke="%s" stroke-width="2" points="%s"/>'
                   % (colour, " ".join(points)))
        median = samples[(n - 1) // 2]
        y = TOP + ph - 16 - (len(data) - 1 - i) * 18
        out.append('<line x1="%d" y1="%d" x2="%d" y2="%d" stroke="%s" stroke-width="3"/>'
                   % (LEFT + pw - 330, y - 4, LEFT + pw - 310, y - 4, colour))
        out.append('<text x="%d" y="%d">%s, median %.1f us</text>'
                   % (LEFT + pw - 304, y, label, median))
    out.append("</svg>")
    with open(sys.argv[2], "w") as f:
        f.write("\n".join(out) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
