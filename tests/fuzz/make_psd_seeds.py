#!/usr/bin/python3
"""Writes the small PSD files that start the fuzz_psd corpus (seeds/fuzz_psd/)."""
import os
import struct
import sys


def packbits(raw):
    out, i = bytearray(), 0
    while i < len(raw):
        run = 1
        while i + run < len(raw) and run < 128 and raw[i + run] == raw[i]:
            run += 1
        if run >= 2:
            out += bytes([257 - run, raw[i]])
            i += run
            continue
        lit = 1
        while i + lit < len(raw) and lit < 128 and not (i + lit + 1 < len(raw) and raw[i + lit] == raw[i + lit + 1]):
            lit += 1
        out += bytes([lit - 1]) + raw[i:i + lit]
        i += lit
    return bytes(out)


def psd(channels, rows, cols, depth, mode, planes, compression=0, color=b"", resources=b"", layers=b""):
    head = b"8BPS" + struct.pack(">H6xHIIHH", 1, channels, rows, cols, depth, mode)
    head += struct.pack(">I", len(color)) + color
    head += struct.pack(">I", len(resources)) + resources
    head += struct.pack(">I", len(layers)) + layers
    head += struct.pack(">H", compression)
    data = b"".join(planes)
    if compression == 1:
        row = cols * depth // 8
        rows_packed = [packbits(p[r * row:(r + 1) * row]) for p in planes for r in range(rows)]
        head += b"".join(struct.pack(">H", len(x)) for x in rows_packed)
        data = b"".join(rows_packed)
    return head + data


def main(out):
    os.makedirs(out, exist_ok=True)
    seeds = {
        "rgb_raw.psd": psd(3, 2, 2, 8, 3, [b"\xff\x00\x10\x20", b"\x00\x00\x30\x40", b"\x00\xff\x50\x60"]),
        "gray_rle.psd": psd(1, 2, 4, 8, 1, [b"\xaa\xaa\xaa\x01\x02\x03\x04\x04"], 1),
        "cmyk16_rle.psd": psd(4, 2, 2, 16, 4, [bytes(range(i, i + 8)) for i in (0, 40, 80, 120)], 1),
        "lab_raw.psd": psd(3, 1, 2, 8, 9, [b"\xff\x00", b"\x80\x80", b"\x80\x80"]),
        "indexed.psd": psd(1, 2, 2, 8, 2, [b"\x00\x05\xff\x10"], 0, bytes(i * 7 % 256 for i in range(768))),
        "rgba_sections_rle.psd": psd(4, 2, 3, 8, 3, [b"\x01\x02\x03\x04\x05\x06"] * 4, 1,
                                     resources=b"8BIM" + bytes(8), layers=bytes(12)),
    }
    for name, data in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "seeds", "fuzz_psd"))
