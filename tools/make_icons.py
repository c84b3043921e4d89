#!/usr/bin/env python3
"""Draws the application icon set in config/icons (a rounded tile with a
waveform, the same design as the page's about-panel icon) at the sizes the
configuration lists, and packs the .icns and .ico containers. Run once by
hand; the files are committed, so the build never depends on this script."""
import math
import os
import struct
import zlib

OUT = os.path.join(os.path.dirname(__file__), "..", "config", "icons")

TOP = (54, 58, 66)
BOTTOM = (26, 26, 28)
WAVE = (74, 158, 255)
BAR_COUNT = 23


def draw(size):
    """RGBA rows of the icon at `size` pixels, laid out on a 256-unit grid."""
    unit = size / 256.0
    inset, radius = 16 * unit, 52 * unit
    bar_w, bar_gap = 5 * unit, 3 * unit
    wave_left = (size - (BAR_COUNT * bar_w + (BAR_COUNT - 1) * bar_gap)) / 2
    centre = size / 2

    def half_height(i):
        t = i / (BAR_COUNT - 1)
        envelope = math.exp(-3.2 * t) * 0.85 + 0.08
        ripple = 0.75 + 0.25 * math.cos(i * 1.7)
        return max(4, round(78 * envelope * ripple)) * unit

    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            hits = 0
            wave_hits = 0
            for sy in range(4):
                for sx in range(4):
                    px, py = x + (sx + 0.5) / 4, y + (sy + 0.5) / 4
                    lo, hi = inset + radius, size - inset - radius
                    cx, cy = min(max(px, lo), hi), min(max(py, lo), hi)
                    inside = inset <= px <= size - inset and inset <= py <= size - inset
                    if not (inside and (px - cx) ** 2 + (py - cy) ** 2 <= radius ** 2):
                        continue
                    hits += 1
                    rel = px - wave_left
                    bar = int(rel // (bar_w + bar_gap)) if rel >= 0 else -1
                    if 0 <= bar < BAR_COUNT and rel - bar * (bar_w + bar_gap) < bar_w:
                        if abs(py - centre) <= half_height(bar):
                            wave_hits += 1
            if hits == 0:
                row += bytes(4)
                continue
            t = min(max((y - inset) / (size - 2 * inset), 0.0), 1.0)
            base = [c + (b - c) * t for c, b in zip(TOP, BOTTOM)]
            w = wave_hits / hits
            colour = [round(b + (v - b) * w) for b, v in zip(base, WAVE)]
            row += bytes(colour + [round(255 * hits / 16)])
        rows.append(bytes(row))
    return rows


def png(size):
    rows = draw(size)
    raw = b"".join(b"\x00" + r for r in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    os.makedirs(OUT, exist_ok=True)
    images = {s: png(s) for s in (32, 128, 256)}
    for name, size in (("32x32.png", 32), ("128x128.png", 128), ("128x128@2x.png", 256)):
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(images[size])
    # Apple icon container: 'ic07' (128 px) and 'ic08' (256 px) hold PNG data.
    entries = b"".join(kind + struct.pack(">I", 8 + len(images[s])) + images[s]
                       for kind, s in ((b"ic07", 128), (b"ic08", 256)))
    with open(os.path.join(OUT, "icon.icns"), "wb") as f:
        f.write(b"icns" + struct.pack(">I", 8 + len(entries)) + entries)
    # Windows icon container with PNG entries (32 and 256 px; 0 means 256).
    sizes = (32, 256)
    header = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    directory, data = b"", b""
    for s in sizes:
        d = s if s < 256 else 0
        directory += struct.pack("<BBBBHHII", d, d, 0, 0, 1, 32, len(images[s]), offset + len(data))
        data += images[s]
    with open(os.path.join(OUT, "icon.ico"), "wb") as f:
        f.write(header + directory + data)


if __name__ == "__main__":
    main()
