#!/usr/bin/env python3
"""Writes the regression inputs of the fuzz targets into fuzz/regressions/:
every case that once gave a sanitizer report or an unbounded frame, encoded
the way each target reads its bytes (fuzz_input.h, effect_fuzzer.cpp), and
a few well-formed seeds. The files are committed; run this after changing
an encoding."""
import os
import shutil
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "regressions")
INT32_MIN, INT32_MAX = -2**31, 2**31 - 1


def word(v):
    return struct.pack("<I", v & 0xFFFFFFFF)


def exact_int(v):
    """FuzzInput::Int, selector 0: any int32 as raw bits."""
    return b"\x00" + word(v)


def exact_float(v):
    """FuzzInput::Float, selector 0: the float's bits."""
    return b"\x00" + struct.pack("<f", v)


def between(v, lowest, highest):
    return word(v - lowest)


SMALL, WIDE = "small", "wide"


def side(v, kind=None):
    """One side as effect_fuzzer.cpp reads it: 1..64 plainly, -3..2 small, INT32_MIN..2^22 wide
    (a wide side beside a positive one is reduced to 1 + v % max(64, 4096 // other))."""
    if kind is None:
        return between(v, 1, 64)
    if kind == SMALL:
        return between(v, -3, 2)
    return between(v, INT32_MIN, 1 << 22)


def effect_input(height, width, params, height_kind=None, width_kind=None, fields=False, sub_effect=0,
                 pattern=23, second=None):
    shape = 0x04  # progress reported
    if height_kind:
        shape |= 0x80 | (0x20 if height_kind == WIDE else 0)
    if width_kind:
        shape |= 0x40 | (0x10 if width_kind == WIDE else 0)
    if fields:
        shape |= 0x01
    if second is not None:
        shape |= 0x08
    data = bytes([shape]) + side(height, height_kind) + side(width, width_kind) + bytes([sub_effect]) + word(0)
    data += b"".join(params)
    if second is not None:
        data += b"".join(second)
    # Frames: one pattern byte each, a sparse pattern that needs no more bytes.
    return data + bytes([pattern]) * 3


def write(target, name, data):
    folder = os.path.join(OUT, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


I, F = exact_int, exact_float
inf = float("inf")

# Chroma keyer: Red, Green, Blue, Blend, Threshold.
for name, values in {
    "key-far-below": [INT32_MIN, INT32_MIN, INT32_MIN, 10, 10],
    "key-far-above": [INT32_MAX, 0, INT32_MAX, INT32_MAX, INT32_MAX],
    "threshold-blend-beyond-x255": [128, 128, 128, 8421505, INT32_MAX],
    "threshold-blend-far-below": [128, 128, 128, INT32_MIN, INT32_MIN],
    "wide-band-push": [300, -200, 100, 4000000, -3000000],
}.items():
    write("fuzz_rgbkeyer", name, effect_input(16, 16, [I(v) for v in values]))

# Fast blur: Blur Factor.
write("fuzz_quicksoft", "factor-minus-inf", effect_input(9, 7, [F(-inf)]))
write("fuzz_quicksoft", "factor-minus-1e20", effect_input(9, 7, [F(-1e20)]))
write("fuzz_quicksoft", "two-large-negative-sides",
      effect_input(-2000000000, -2000000000, [F(50.0)], WIDE, WIDE))
write("fuzz_quicksoft", "fields-columns-without-rows", effect_input(0, 20, [F(50.0)], SMALL, None, fields=True))
write("fuzz_quicksoft", "columns-without-rows", effect_input(0, 300, [F(50.0)], SMALL, WIDE))

# The diagonal of INT32_MIN sides.
for target, params in {"fuzz_quicksoft": [F(10.0)], "fuzz_discsoft": [F(100.0)],
                       "fuzz_haloedge": [I(255), I(0), I(0), F(10.0), F(50.0)]}.items():
    write(target, "diagonal-int32-min-sides", effect_input(INT32_MIN, INT32_MIN, params, WIDE, WIDE))

# Emboss: Light X, Light Y, Elevation, Strength, Ambient, Bump Height.
write("fuzz_emboss", "sides-near-int32-min",
      effect_input(INT32_MIN + 1, INT32_MIN, [F(30.0), F(-20.0), F(50.0), F(20.0), F(80.0), F(10.0)], WIDE, WIDE))

# Gaussian blur: Blur Width, Blur Height.
for name, width in {"blur-width-1e8": 1e8, "blur-width-saturating": 3e38, "blur-width-inf": inf}.items():
    write("fuzz_bellsoft", name, effect_input(64, 64, [F(width), I(3)]))
# A 1 x 4096 frame at the full bell once cost the square of its length.
write("fuzz_bellsoft", "one-column-full-bell", effect_input(4095, 1, [F(100.0), I(255)], WIDE))

# Displace, wrapping (sub-effect 2): Max X, Max Y, Highlight Strength. A Max Y
# far outside the dialog once overflowed the row fetched ahead.
write("fuzz_displace", "wrap-max-y-int32-max", effect_input(128, 1, [I(3), I(INT32_MAX), I(50)], WIDE, sub_effect=1))

# Glow: Red, Green, Blue, Thickness, Brightness.
write("fuzz_haloedge", "thickness-50000", effect_input(64, 64, [I(255), I(128), I(0), F(50000.0), F(40.0)]))
write("fuzz_haloedge", "thickness-50000-fields",
      effect_input(64, 64, [I(255), I(128), I(0), F(50000.0), F(40.0)], fields=True))
write("fuzz_haloedge", "wide-picture-without-rows",
      effect_input(0, 2228258, [I(0), I(0), I(0), F(4.0), F(50.0)], SMALL, WIDE, fields=True))

# frei0r entry points (frei0r_fuzzer.cpp): a size, each parameter's setting
# (selector 4 and a word: word % 100001 / 100000), then the frames and which
# input the output shares memory with.
def setting(fraction):
    return b"\x04" + word(round(fraction * 100000))


def frei0r_input(width, height, settings=(), any_size=False, aliasing=None, pattern=23):
    data = bytes([1 if any_size else 0])
    data += word(width) + word(height) if any_size else between(width, 0, 64) + between(height, 0, 64)
    data += b"".join(setting(v) for v in settings) + setting(0) + b"\0"
    if aliasing is not None:
        data += setting(0) + bytes([pattern, pattern + 3, aliasing])
    return data


# Sizes that once ended the host (a length_error past the size check) or
# zeroed 16 GiB at construct time.
for plugin, params in {"bellsoft": 2, "quicksoft": 1, "displace_wrap": 3}.items():
    write("fuzz_frei0r_" + plugin, "construct-int32-max-squared", frei0r_input(INT32_MAX, INT32_MAX, any_size=True))
    write("fuzz_frei0r_" + plugin, "construct-65536-squared",
          frei0r_input(65536, 65536, [0.5] * params, any_size=True))
    write("fuzz_frei0r_" + plugin, "construct-uint32-max", frei0r_input(2**32 - 1, 1, any_size=True))
# The mixers once copied the first input over the output before reading the
# second, which a host may pass as the output.
for plugin, settings in {"add": [0.3], "displace_wrap": [0.05, 0.08, 0.7],
                         "emboss": [0.2, 0.7, 0.4, 0.6, 0.2, 0.35]}.items():
    write("fuzz_frei0r_" + plugin, "second-input-as-output", frei0r_input(19, 13, settings, aliasing=2))
    write("fuzz_frei0r_" + plugin, "one-frame-for-all", frei0r_input(19, 13, settings, aliasing=4))

# Curve readers: n, x, then the block: a header word, the curve count, and
# curves of (count, count x (time, bits)).
def block(*curves):
    data = word(0) + word(len(curves))
    for points in curves:
        data += word(len(points)) + b"".join(word(t) + word(b) for t, b in points)
    return data

write("fuzz_curve_readers", "two-curves", exact_int(2) + exact_float(0.5) +
      block([(0, 5), (1000, 9)], [(0, 0x40000000), (400, 0x41200000), (1000, 0x3f800000)]))
write("fuzz_curve_readers", "count-past-the-block", exact_int(1) + exact_float(0.25) + word(0) + word(1) + word(INT32_MAX))

# --set texts, one per line.
write("fuzz_settings", "keyframes", b"Brightness=0:-80,1000:80\nBlur Factor=0:2,500:10.5,1000:1e3\nKeep=1")
write("fuzz_settings", "trailing-blanks-and-extremes", b"Thickness=0:-3.4e38,1000:nan\nThickness  =inf")


# Pictures: well-formed PNGs to start from, and ones that must be refused.
def png(width, height, color_type=6, bit_depth=8, raw=None, palette=None, interlace=0):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[color_type]
    if raw is None:
        row = bytes((x * 37) & 0xFF for x in range((width * channels * bit_depth + 7) // 8))
        raw = b"".join(bytes([y % 5]) + row for y in range(height))
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, bit_depth, color_type, 0, 0, interlace))
    if palette is not None:
        data += chunk(b"PLTE", palette)
    return data + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")

write("fuzz_picture", "rgba-8x6", png(8, 6))
write("fuzz_picture", "gray-16bit-5x3", png(5, 3, color_type=0, bit_depth=16))
write("fuzz_picture", "palette-4x4", png(4, 4, color_type=3, palette=bytes(range(48))))
write("fuzz_picture", "huge-dimensions", png(1000000, 1000000, raw=b"\0" * 64))
write("fuzz_picture", "zero-side", png(0, 8, raw=b""))
write("fuzz_picture", "truncated", png(8, 8)[:60])
# An empty IDAT chunk before the data: the decoder once copied its 0 bytes to a null buffer.
palette = png(4, 4, color_type=3, palette=bytes(range(48)))
# A data chunk claiming 2 GB in a small file: the decoder once made room for it first.
write("fuzz_picture", "chunk-past-the-end", png(4, 4)[:33] + struct.pack(">I", 0x7FFFFFF0) + b"IDAT" + b"\x78\x9c" * 20)
write("fuzz_picture", "empty-data-chunk", palette[:33] + struct.pack(">I", 0) + b"IDAT" + struct.pack(">I", 0) + palette[33:])

# 16 bits a channel with almost no data: the old decoder's size guess overflowed and it failed without a reason.
write("fuzz_picture", "deep-without-data", png(512, 512, bit_depth=16, raw=b"\0" * 9))
# Pixels past a palette of two: the old decoder gave them its stack's bytes.
write("fuzz_picture", "palette-past-the-palette",
      png(4, 2, color_type=3, palette=bytes(range(6)), raw=b"\0\x00\x01\x02\xff\0\x07\x08\x09\x0a"))
write("fuzz_picture", "interlaced-rgba-7x5", png(7, 5, interlace=1, raw=bytes(range(5)) * 40))

if __name__ == "__main__":
    print("wrote", sum(len(files) for _, _, files in os.walk(OUT)), "inputs under", OUT)
