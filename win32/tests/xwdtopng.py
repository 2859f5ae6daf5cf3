#!/usr/bin/env python3
"""xwdtopng.py IN.xwd OUT.png: a picture xwd took (TrueColor, 24 or 32 bits a
pixel) as an RGB PNG, with nothing beyond Python's own library."""
import struct
import sys
import zlib


def shift_of(mask):
    shift = 0
    while mask and not mask & 1:
        mask >>= 1
        shift += 1
    return shift, mask


def read_xwd(data):
    fields = struct.unpack(">25I", data[:100])
    header_size, version = fields[0], fields[1]
    if version != 7:
        raise SystemExit("xwdtopng: not an X11 xwd file")
    width, height = fields[4], fields[5]
    byte_order, bits, bytes_per_line = fields[7], fields[11], fields[12]
    masks = fields[14:17]
    ncolors = fields[19]
    if bits not in (24, 32):
        raise SystemExit("xwdtopng: %d bits a pixel is not handled" % bits)
    start = header_size + 12 * ncolors
    step = bits // 8
    order = "little" if byte_order == 0 else "big"
    parts = [shift_of(m) for m in masks]
    rows = []
    for y in range(height):
        line = data[start + y * bytes_per_line:start + y * bytes_per_line + width * step]
        row = bytearray(b"\0")  # PNG filter type 0
        for x in range(width):
            pixel = int.from_bytes(line[x * step:(x + 1) * step], order)
            for shift, mask in parts:
                row.append(((pixel >> shift) & mask) * 255 // mask)
        rows.append(bytes(row))
    return width, height, b"".join(rows)


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)


def main():
    if len(sys.argv) != 3:
        raise SystemExit("usage: xwdtopng.py IN.xwd OUT.png")
    with open(sys.argv[1], "rb") as f:
        width, height, raw = read_xwd(f.read())
    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
           chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
    temp = sys.argv[2] + ".tmp"
    with open(temp, "wb") as f:
        f.write(png)
    import os
    os.replace(temp, sys.argv[2])


if __name__ == "__main__":
    main()
