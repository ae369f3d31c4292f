#!/usr/bin/python3
"""Writes the hostile pictures of the import's memory benchmark: small files that announce huge
pictures, all named .jpg (the decoder goes by content) so that an import lists them.

    OUT/webp_N.jpg        lossless WebP of 16383 x 16383 (one colour, a few dozen bytes): a
                          full-size decode of over 1 GB, twice over in the decoder
    OUT/prog_20000.jpg    progressive JPEG of 20000 x 20000, colour 4:2:0, DC scan only (about 1 MB):
                          libjpeg holds every coefficient of a progressive file, 1.2 GB here,
                          whatever scale it decodes at
    OUT/prog_30000.jpg    the same at 30000 x 30000 (2.7 GB of coefficients)
    OUT/psd_30000.psd     Photoshop RGB of 30000 x 30000, PackBits
    OUT/pngbomb_N.jpg     PNG bombs: huge pictures of zeros that zlib squeezes to a few MB
    OUT/ico_N.jpg         ICO files whose directory announces 256 x 256 but which hold a PNG of
                          10000 x 10000 (about 400 KB): decoded whole at the PNG's size
    OUT/ico_19000.jpg     the same holding a PNG of 19000 x 19000, above any decoder limit
    OUT/prog_scans_3000.jpg  the progressive JPEG of 20000 x 20000 followed by 3,000 scans of the
                          luma's AC coefficients, each saying in a few hundred bytes that no block
                          has any (2.5 MB): libjpeg goes over every coefficient for each scan
    OUT/tiles_200000.tif  TIFF of 200000 x 200000, 8-bit RGB in 256 x 256 tiles that all point at
                          the same bytes of one tile (4.9 MB): shrunk tile by tile it keeps a core
                          busy for minutes in little memory, so it is refused for its pixels

Nothing here needs more memory than the file it writes (no picture is held): the streams are put
together by hand. Only the standard library is used.

    bench/make_hostile.py OUT [--webp N] [--ico N] [--small]

--small writes the same kinds at sizes a test can decode (for trying the script out).
"""
import argparse
import os
import struct
import sys
import zlib


class BitWriter:
    """Bits packed least significant first (the order of WebP lossless)."""

    def __init__(self):
        self.value = 0
        self.count = 0

    def put(self, v, n):
        self.value |= (v & ((1 << n) - 1)) << self.count
        self.count += n

    def bytes(self):
        return self.value.to_bytes((self.count + 7) // 8, "little")


def webp_lossless_solid(width, height, argb=(0xFF, 0x80, 0x60, 0x40)):
    """A lossless WebP of one colour: every prefix code has a single symbol, so the pixels take no
    bits at all and the file stays tiny whatever its size."""
    b = BitWriter()
    b.put(width - 1, 14)
    b.put(height - 1, 14)
    b.put(0, 1)  # alpha not used
    b.put(0, 3)  # version
    b.put(0, 1)  # no transform
    b.put(0, 1)  # no colour cache
    b.put(0, 1)  # no meta prefix codes
    a, r, g, bl = argb
    for symbol in (g, r, bl, a, 0):  # green, red, blue, alpha, distance
        b.put(1, 1)  # simple code
        b.put(0, 1)  # one symbol
        if symbol < 2:
            b.put(0, 1)
            b.put(symbol, 1)
        else:
            b.put(1, 1)
            b.put(symbol, 8)
    data = b"\x2f" + b.bytes() + b"\0" * 8
    if len(data) % 2:
        data += b"\0"
    chunk = b"VP8L" + struct.pack("<I", len(data)) + data
    return b"RIFF" + struct.pack("<I", 4 + len(chunk)) + b"WEBP" + chunk


def segment(marker, payload):
    return struct.pack(">BBH", 0xFF, marker, len(payload) + 2) + payload


def jpeg_dc_only(width, height, progressive=True):
    """A colour 4:2:0 JPEG whose one scan codes every DC difference as 0 in one bit (the only code
    of its table) and sends no AC coefficients: a valid, complete file of width x height / 256 x
    6 bits, mid grey."""
    out = bytearray(b"\xFF\xD8")
    out += segment(0xDB, b"\x00" + b"\x01" * 64)
    sof = struct.pack(">BHHB", 8, height, width, 3) + bytes([1, 0x22, 0, 2, 0x11, 0, 3, 0x11, 0])
    out += segment(0xC2 if progressive else 0xC0, sof)
    counts = bytes([1] + [0] * 15)
    out += segment(0xC4, b"\x00" + counts + b"\x00")  # DC table 0: category 0 is "0"
    if not progressive:
        out += segment(0xC4, b"\x10" + counts + b"\x00")  # AC table 0: end of block is "0"
    se = 0 if progressive else 63
    out += segment(0xDA, bytes([3, 1, 0x00, 2, 0x00, 3, 0x00, 0, se, 0]))
    mcus = ((width + 15) // 16) * ((height + 15) // 16)
    bits = mcus * 6 * (1 if progressive else 2)
    out += b"\0" * ((bits + 7) // 8)
    out += b"\xFF\xD9"
    return bytes(out)


def jpeg_many_scans(width, height, extra_scans):
    """jpeg_dc_only (progressive) followed by extra_scans AC scans of the first component whose only
    code is a run of 27306 empty blocks (EOB14 with the extra bits 10101010101010: never a 0xFF)."""
    base = jpeg_dc_only(width, height, True)[:-2]
    counts = bytes([1] + [0] * 15)
    out = bytearray(base) + segment(0xC4, b"\x10" + counts + b"\xE0")
    blocks = ((width + 7) // 8) * ((height + 7) // 8)
    runs = (blocks + 27305) // 27306
    bits = ("0" + "10101010101010") * runs
    bits += "1" * (-len(bits) % 8)
    data = bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))
    for _ in range(extra_scans):
        out += segment(0xDA, bytes([1, 1, 0x00, 1, 63, 0])) + data
    return bytes(out + b"\xFF\xD9")


def png_zeros(width, height, colour_type, depth):
    """A PNG of zeros (black, or transparent for RGBA): each row is a filter byte and zero bytes,
    compressed row by row so that the whole picture is never held."""
    channels = {0: 1, 2: 3, 6: 4}[colour_type]
    row = b"\0" * (1 + (width * channels * depth + 7) // 8)
    comp = zlib.compressobj(9)
    parts = []
    for _ in range(height):
        parts.append(comp.compress(row))
    parts.append(comp.flush())
    idat = b"".join(parts)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    ihdr = struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", idat) + chunk(b"IEND", b"")


def ico_holding(picture):
    """An ICO of one icon whose directory entry announces 256 x 256 (a size byte of 0) and whose
    image is the bytes given."""
    entry = struct.pack("<BBBBHHII", 0, 0, 0, 0, 1, 32, len(picture), 6 + 16)
    return struct.pack("<HHH", 0, 1, 1) + entry + picture


def write_psd_rle(path, width, height):
    """A Photoshop RGB file whose planes are PackBits runs of 0."""
    full, rest = divmod(width, 128)
    row = b"\x81\x00" * full + (bytes([257 - rest, 0]) if rest > 1 else (b"\x00\x00" if rest == 1 else b""))
    with open(path + ".part", "wb") as f:
        f.write(b"8BPS" + struct.pack(">H", 1) + b"\0" * 6)
        f.write(struct.pack(">HIIHH", 3, height, width, 8, 3))
        f.write(struct.pack(">III", 0, 0, 0))
        f.write(struct.pack(">H", 1))
        f.write(struct.pack(">H", len(row)) * (3 * height))
        block = row * 1024
        for _ in range(3):
            left = height
            while left > 0:
                n = min(left, 1024)
                f.write(block if n == 1024 else row * n)
                left -= n
    os.replace(path + ".part", path)


def tiff_shared_tiles(width, height, tile=256):
    """A little-endian TIFF of width x height, 8-bit RGB, uncompressed, whose tiles all point at the
    same bytes of one grey tile: 8 bytes a tile for its offset and count."""
    tiles = ((width + tile - 1) // tile) * ((height + tile - 1) // tile)
    data_at = 8
    data = b"\x80" * (tile * tile * 3)
    bps_at = data_at + len(data)
    offsets_at = bps_at + 6
    counts_at = offsets_at + 4 * tiles
    ifd_at = counts_at + 4 * tiles
    out = bytearray(b"II*\0" + struct.pack("<I", ifd_at))
    out += data + struct.pack("<HHH", 8, 8, 8)
    out += struct.pack("<I", data_at) * tiles + struct.pack("<I", len(data)) * tiles
    entries = [(256, 4, 1, width), (257, 4, 1, height), (258, 3, 3, bps_at), (259, 3, 1, 1), (262, 3, 1, 2),
               (277, 3, 1, 3), (284, 3, 1, 1), (322, 4, 1, tile), (323, 4, 1, tile), (324, 4, tiles, offsets_at),
               (325, 4, tiles, counts_at)]
    out += struct.pack("<H", len(entries))
    for tag, kind, count, value in entries:
        if kind == 3 and count == 1:
            out += struct.pack("<HHIHH", tag, kind, count, value, 0)
        else:
            out += struct.pack("<HHII", tag, kind, count, value)
    out += struct.pack("<I", 0)
    return bytes(out)


def write(path, data):
    with open(path + ".part", "wb") as f:
        f.write(data)
    os.replace(path + ".part", path)


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("out")
    p.add_argument("--webp", type=int, default=8)
    p.add_argument("--ico", type=int, default=8)
    p.add_argument("--small", action="store_true")
    a = p.parse_args()
    os.makedirs(a.out, exist_ok=True)
    scale = 10 if a.small else 1
    webp = webp_lossless_solid(16383 // scale, 16383 // scale)
    for i in range(a.webp):
        write(os.path.join(a.out, "webp_%d.jpg" % (i + 1)), webp)
    for side in (20000, 30000):
        write(os.path.join(a.out, "prog_%d.jpg" % side), jpeg_dc_only(side // scale, side // scale))
    write(os.path.join(a.out, "prog_scans_3000.jpg"), jpeg_many_scans(20000 // scale, 20000 // scale, 2999))
    write_psd_rle(os.path.join(a.out, "psd_30000.psd"), 30000 // scale, 30000 // scale)
    bombs = [("pngbomb_rgb_30000.jpg", 30000, 30000, 2, 8),
             ("pngbomb_rgba_20000.jpg", 20000, 20000, 6, 8),
             ("pngbomb_gray_60000.jpg", 60000, 60000, 0, 8)]
    for name, w, h, colour, depth in bombs:
        write(os.path.join(a.out, name), png_zeros(w // scale, h // scale, colour, depth))
    ico = ico_holding(png_zeros(10000 // scale, 10000 // scale, 6, 8))
    for i in range(a.ico):
        write(os.path.join(a.out, "ico_%d.jpg" % (i + 1)), ico)
    write(os.path.join(a.out, "ico_19000.jpg"), ico_holding(png_zeros(19000 // scale, 19000 // scale, 6, 8)))
    write(os.path.join(a.out, "tiles_200000.tif"), tiff_shared_tiles(200000 // scale, 200000 // scale))
    for name in sorted(os.listdir(a.out)):
        print("%10d  %s" % (os.path.getsize(os.path.join(a.out, name)), name))
    return 0


if __name__ == "__main__":
    sys.exit(main())
