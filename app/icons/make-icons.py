#!/usr/bin/env python3
"""Draws the program's icon (a thermometer with its scale) at 32 x 32 and 16 x 16 pixels in
the 16-colour palette, as SVG, and both sizes in one Windows icon file (4 bits a pixel with a
transparency mask). Needs ImageMagick's convert for the PNG files.

    python3 make-icons.py    # writes norvak-monitor-32.png, -16.png, .svg and .ico
"""
import struct
import subprocess

# Colours of the 16-colour palette the icon uses.
BLACK, NAVY, WHITE, RED, YELLOW, SILVER = "#000000", "#000080", "#FFFFFF", "#FF0000", "#FFFF00", "#C0C0C0"


def rounded_rect(x0, y0, x1, y1, r):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


# Layers in a 32-unit square, bottom first: (shape, fill, outline or None).
BACKGROUND = rounded_rect(1, 1, 31, 31, 5)
GLASS = union(rounded_rect(10, 3, 18, 23, 4), circle(14, 24, 5.6))
MERCURY = union(rounded_rect(12, 12, 16, 23, 0), circle(14, 24, 3.6))
TICKS = union(*[rounded_rect(20, y, 26, y + 1.6, 0) for y in (4.2, 8.2, 12.2, 16.2, 20.2)])
LAYERS = [(BACKGROUND, NAVY, BLACK), (GLASS, WHITE, BLACK), (MERCURY, RED, None), (TICKS, YELLOW, None)]


def render(size):
    step = 32 / size
    pixels = []
    for j in range(size):
        row = []
        for i in range(size):
            x, y = (i + 0.5) * step, (j + 0.5) * step
            colour = None
            for shape, fill, outline in LAYERS:
                if not shape(x, y):
                    continue
                edge = outline and not all(shape(x + dx, y + dy) for dx, dy in
                                           ((step, 0), (-step, 0), (0, step), (0, -step)))
                colour = outline if edge else fill
            row.append(colour)
        pixels.append(row)
    return pixels


def write_png(size):
    pixels = render(size)
    colours = sorted({c for row in pixels for c in row if c})
    keys = {c: chr(ord("a") + n) for n, c in enumerate(colours)}
    xpm = ["/* XPM */", "static char *icon[] = {", f'"{size} {size} {len(colours) + 1} 1",',
           '". c None",'] + [f'"{keys[c]} c {c}",' for c in colours]
    xpm += ['"' + "".join(keys[c] if c else "." for c in row) + '",' for row in pixels]
    xpm[-1] = xpm[-1].rstrip(",")
    xpm.append("};")
    subprocess.run(["convert", "xpm:-", "-strip", "-define", "png:exclude-chunks=date,time",
                    f"PNG8:norvak-monitor-{size}.png"],
                   input="\n".join(xpm).encode(), check=True)


def write_ico(sizes):
    """Writes norvak-monitor.ico: one 16-colour bitmap with its AND mask per size."""
    palette = [BLACK, NAVY, WHITE, RED, YELLOW, SILVER]
    palette += ["#000000"] * (16 - len(palette))
    index = {c: n for n, c in enumerate(palette[:6])}
    images = []
    for size in sizes:
        pixels = render(size)
        xor_row = (size * 4 + 31) // 32 * 4
        and_row = (size + 31) // 32 * 4
        xor, mask = bytearray(), bytearray()
        for row in reversed(pixels):  # bitmaps are stored bottom-up
            line = bytearray(xor_row)
            bits = bytearray(and_row)
            for i, colour in enumerate(row):
                value = index[colour] if colour else 0
                line[i // 2] |= value << (4 if i % 2 == 0 else 0)
                if colour is None:
                    bits[i // 8] |= 0x80 >> (i % 8)
            xor += line
            mask += bits
        header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 4, 0, len(xor) + len(mask),
                             0, 0, 16, 0)
        colours = b"".join(bytes((int(c[5:7], 16), int(c[3:5], 16), int(c[1:3], 16), 0))
                           for c in palette)
        images.append((size, header + colours + xor + mask))
    data = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, image in images:
        data += struct.pack("<BBBBHHII", size, size, 16, 0, 1, 4, len(image), offset)
        offset += len(image)
    data += b"".join(image for _, image in images)
    with open("norvak-monitor.ico", "wb") as f:
        f.write(data)


SVG = f"""<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" viewBox="0 0 32 32">
  <rect x="1.5" y="1.5" width="29" height="29" rx="5" fill="{NAVY}" stroke="{BLACK}"/>
  <rect x="10.5" y="3.5" width="7" height="19" rx="3.5" fill="{WHITE}" stroke="{BLACK}"/>
  <circle cx="14" cy="24" r="5.1" fill="{WHITE}" stroke="{BLACK}"/>
  <rect x="11" y="19" width="6" height="4" fill="{WHITE}"/>
  <rect x="12" y="12" width="4" height="11" fill="{RED}"/>
  <circle cx="14" cy="24" r="3.6" fill="{RED}"/>
  <g fill="{YELLOW}">
    <rect x="20" y="4.2" width="6" height="1.6"/>
    <rect x="20" y="8.2" width="6" height="1.6"/>
    <rect x="20" y="12.2" width="6" height="1.6"/>
    <rect x="20" y="16.2" width="6" height="1.6"/>
    <rect x="20" y="20.2" width="6" height="1.6"/>
  </g>
</svg>
"""

if __name__ == "__main__":
    for s in (32, 16):
        write_png(s)
    with open("norvak-monitor.svg", "w") as f:
        f.write(SVG)
    write_ico((32, 16))
