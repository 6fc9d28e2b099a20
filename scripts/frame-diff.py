#!/usr/bin/env python3
"""Compares two folders of the recorder's PNG frames, picture by picture.

usage: scripts/frame-diff.py BEFORE_DIR AFTER_DIR [--limit L]

For every frame_*.png found in both folders it prints the mean absolute
difference of the red, green and blue channels (0 to 255) and the share of
pixels that differ by more than 16 in any channel; the last line gives the
same over all frames together. With --limit, exits with 1 when a channel's
mean over all frames reaches L.

Reads 8-bit RGB and RGBA PNGs, not interlaced (what orvalune-capture
writes), with the standard library only.
"""
import os
import struct
import sys
import zlib


def read_png(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(path + ": not a PNG")
    pos, idat, width, height, channels = 8, [], 0, 0, 0
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or colour not in (2, 6) or interlace != 0:
                raise ValueError(path + ": only 8-bit RGB/RGBA, not interlaced")
            channels = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat.append(body)
        elif kind == b"IEND":
            break
    raw = zlib.decompress(b"".join(idat))
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        previous = line
    return width, height, channels, rows


def compare(before, after):
    w1, h1, c1, rows1 = read_png(before)
    w2, h2, c2, rows2 = read_png(after)
    if (w1, h1) != (w2, h2):
        raise ValueError("%s and %s differ in size" % (before, after))
    sums, changed = [0, 0, 0], 0
    for r1, r2 in zip(rows1, rows2):
        for x in range(w1):
            i, j = x * c1, x * c2
            d = [abs(r1[i + k] - r2[j + k]) for k in range(3)]
            sums[0] += d[0]
            sums[1] += d[1]
            sums[2] += d[2]
            if max(d) > 16:
                changed += 1
    return sums, changed, w1 * h1


def main(argv):
    args = [a for a in argv[1:]]
    limit = None
    if "--limit" in args:
        at = args.index("--limit")
        limit = float(args[at + 1])
        del args[at:at + 2]
    if len(args) != 2:
        sys.stderr.write(__doc__)
        return 2
    before_dir, after_dir = args
    names = sorted(n for n in os.listdir(before_dir)
                   if n.startswith("frame_") and n.endswith(".png") and os.path.exists(os.path.join(after_dir, n)))
    if not names:
        sys.stderr.write("frame-diff: no frame_*.png in both folders\n")
        return 2
    total, total_changed, total_pixels = [0, 0, 0], 0, 0
    print("%-24s %7s %7s %7s %9s" % ("frame", "R", "G", "B", ">16"))
    for name in names:
        sums, changed, pixels = compare(os.path.join(before_dir, name), os.path.join(after_dir, name))
        print("%-24s %7.3f %7.3f %7.3f %8.2f%%" % (name, sums[0] / pixels, sums[1] / pixels, sums[2] / pixels,
                                                   100.0 * changed / pixels))
        total = [t + s for t, s in zip(total, sums)]
        total_changed += changed
        total_pixels += pixels
    means = [t / total_pixels for t in total]
    print("%-24s %7.3f %7.3f %7.3f %8.2f%%" % ("all", means[0], means[1], means[2],
                                               100.0 * total_changed / total_pixels))
    return 1 if limit is not None and max(means) >= limit else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
