#!/usr/bin/env python3
"""Writes the golden inputs (*.in) and outputs (*.out, *.err) of the ruvek tests.

An independent transcription of the dump rules (the UTF-8 rule included), kept
beside the files it made so that a reviewer can see where each one came from.
The tests do not run it; run it by hand after a deliberate change of format,
with the locale folder that the tests generate (for wcwidth of ja_JP.UTF-8):
    LOCPATH=build-dump/tests/dump/locales python3 tests/dump/golden/make_golden.py
"""
import ctypes
import ctypes.util
import os
import random

HERE = os.path.dirname(os.path.abspath(__file__))
BANNER = b"ruvek  hex dump tool  Copyright (C) Halvern\n"
USAGE = b"usage: ruvek <file>\n"
NOFILE = b"Filename not found.\n"


def sjis_lead(b):
    return 0x81 <= b <= 0x9F or 0xE0 <= b <= 0xFC


def sjis_trail(b):
    return 0x40 <= b <= 0x7E or 0x80 <= b <= 0xFC


def _libc_width():
    """wcwidth and iswprint of the C library in a UTF-8 locale, as ruvek uses them.

    Run with LOCPATH set to the tests' locale folder to use ja_JP.UTF-8 itself;
    C.UTF-8 has the same tables on Debian 12."""
    libc = ctypes.CDLL(ctypes.util.find_library("c"))
    libc.setlocale.restype = ctypes.c_char_p
    for name in (b"ja_JP.UTF-8", b"C.UTF-8"):
        if libc.setlocale(0, name):  # LC_CTYPE is 0 in glibc
            break
    else:
        raise SystemExit("no UTF-8 locale for wcwidth")

    def width(ch):
        cp = ord(ch)
        if not libc.iswprint(ctypes.c_uint(cp)):
            return 0
        return max(libc.wcwidth(ctypes.c_uint(cp)), 0)
    return width


width = _libc_width()


def text_single(line, printable):
    return bytes(b if printable(b) else 0x2E for b in line) + b" "


def text_utf8(line):
    out = bytearray()
    i = 0
    while i < len(line):
        taken = False
        for k in (2, 3, 4):
            chunk = line[i:i + k]
            if len(chunk) != k:
                break
            try:
                s = chunk.decode("utf-8")  # strict: no overlong form, surrogate, > U+10FFFF
            except UnicodeDecodeError:
                continue
            if len(s) == 1 and width(s) >= 1:
                out += chunk + b" " * (k - width(s))
                i += k
                taken = True
            break
        if not taken:
            b = line[i]
            out.append(b if 0x20 <= b <= 0x7E else 0x2E)
            i += 1
    return bytes(out) + b" "


def dump(data, noaddr=False, mode="c"):
    out = bytearray()
    offset = 0
    for bstart in range(0, len(data), 8192):
        block = data[bstart:bstart + 8192]
        pair = False  # the pair flag, per block
        for start in range(0, len(block), 16):
            line = block[start:start + 16]
            head = b"" if noaddr else b"%06X  " % ((offset + start) & 0xFFFFFFFF)
            hexf = b"".join(b"%02X " % b for b in line).ljust(48) + b" "
            if mode == "c":
                text = text_single(line, lambda b: 0x20 <= b <= 0x7E)
            elif mode == "utf8":
                text = text_utf8(line)
            else:
                t = bytearray()
                for i, b in enumerate(line):
                    at = start + i
                    if pair:
                        pair = False
                        if i == 0:
                            t += b"."
                        continue
                    if sjis_lead(b) and at + 1 < len(block) and sjis_trail(block[at + 1]):
                        t += bytes([b, block[at + 1]])
                        pair = True
                    else:
                        t.append(b if (0x20 <= b <= 0x7E or 0xA1 <= b <= 0xDF) else 0x2E)
                if not pair:
                    t += b" "
                text = bytes(t)
            out += head + hexf + text + b"\n"
        offset += len(block)
    return bytes(out)


def filler(n):
    """n printable ASCII bytes that are neither lead nor trail trouble: a-z."""
    return bytes(0x61 + i % 26 for i in range(n))


def random_bytes(seed, n):
    r = random.Random(seed)
    return bytes(r.randrange(256) for _ in range(n))


def sjis_mixture(seed, n):
    r = random.Random(seed)
    out = bytearray()
    while len(out) < n:
        kind = r.randrange(5)
        if kind == 0:
            out.append(r.randrange(0x20, 0x7F))
        elif kind == 1:
            out += bytes([r.choice([r.randrange(0x81, 0xA0), r.randrange(0xE0, 0xFD)]),
                          r.choice([r.randrange(0x40, 0x7F), r.randrange(0x80, 0xFD)])])
        elif kind == 2:
            out.append(r.randrange(0xA1, 0xE0))
        elif kind == 3:
            out.append(r.choice([r.randrange(0x81, 0xA0), r.randrange(0xE0, 0xFD)]))
        else:
            out.append(r.randrange(256))
    return bytes(out[:n])


def utf8_mixture(seed, n):
    r = random.Random(seed)
    out = bytearray()
    while len(out) < n:
        kind = r.randrange(7)
        if kind == 0:
            out.append(r.randrange(0x20, 0x7F))
        elif kind == 1:
            out += chr(r.randrange(0x80, 0x800)).encode()
        elif kind == 2:
            cp = r.randrange(0x800, 0x10000)
            if not 0xD800 <= cp <= 0xDFFF:
                out += chr(cp).encode()
        elif kind == 3:
            out += chr(r.randrange(0x10000, 0x110000)).encode()
        elif kind == 4:
            out += r.choice(["あ", "漢", "ｱ", "é", "😀", "\u0301", "\u200b", "\u0085"]).encode()
        elif kind == 5:
            out += chr(r.randrange(0x800, 0x10000)).encode("utf-8", "surrogatepass")[:2]
        else:
            out.append(r.randrange(0x80, 0x100))
    return bytes(out[:n])


def inputs():
    az = bytes(range(0x61, 0x74)) + b"\n"
    cases = {
        # group/name: (input, noaddr, mode)
        "plain/example20": (az, False, "c"),
        "plain/abc": (b"abc", False, "c"),
        "plain/empty": (b"", False, "c"),
        "plain/16": (bytes(range(0x30, 0x40)), False, "c"),
        "plain/17": (bytes(range(0x30, 0x41)), False, "c"),
        "plain/8191": (bytes(i & 0xFF for i in range(8191)), False, "c"),
        "plain/8192": (bytes(i & 0xFF for i in range(8192)), False, "c"),
        "plain/8193": (bytes(i & 0xFF for i in range(8193)), False, "c"),
        "plain/allbytes": (bytes(range(256)), False, "c"),
        "noaddr/example20": (az, True, "c"),
        "noaddr/8193": (bytes(i & 0xFF for i in range(8193)), True, "c"),
        # 0x82 0xA0 at offsets 15 and 16; a pair at 14/15 keeps the closing space.
        "sjis/pair15": (filler(15) + b"\x82\xA0" + b"xyz" + filler(10) + b"\x82\xA0"
                        + filler(4), False, "sjis"),
        # A lead byte at 8191, a trail byte at 8192: the pair flag does not cross blocks.
        "sjis/lead8191": (filler(8191) + b"\x82\xA0" + b"Z", False, "sjis"),
        # Bytes that show as ".", the single-byte symbols, lone and final lead bytes.
        "sjis/classes": (b"\x80\xA0\xFD\xFE\xFF\t\n\r\x00\x1F\x7F" + bytes(range(0xA1, 0xE0))
                         + b"\x82\x20\x9F\x3F\xE0\x40\x81\x81\x82"
                         + "漢字".encode("cp932") + b"\x82", False, "sjis"),
        "sjis/noaddr": (filler(15) + b"\x82\xA0" + b"xyz", True, "sjis"),
        # UTF-8: a character that would cross the line end, and one that just fits.
        "utf8/cross": (filler(14) + "あ".encode() + b"bc" + filler(13) + "い".encode()
                       + filler(5), False, "utf8"),
        # Wide and narrow characters of 2, 3 and 4 bytes.
        "utf8/widths": (("aあé😀bｱ€x" + "日本語テキスト").encode(), False, "utf8"),
        # Invalid: overlong, surrogate, above U+10FFFF, F5, FF, lone and missing
        # continuation bytes; and valid ones that cannot stand alone (width 0,
        # not printable).
        "utf8/invalid": (b"\xC0\x80\xE0\x80\x80\xED\xA0\x80\xF4\x90\x80\x80\xF5\xFF\x80"
                         b"\xE3\x81A\xE3" + "\u0301\u0085\u200bZ".encode() + b"\xF0\x9F\x98",
                         False, "utf8"),
        # Random bytes and random mixtures, across a block end, for the
        # vectorized paths.
        "sjis/random": (random_bytes(1, 8300), False, "sjis"),
        "sjis/mixed": (sjis_mixture(2, 8300), False, "sjis"),
        "utf8/random": (random_bytes(3, 8300), False, "utf8"),
        "utf8/mixed": (utf8_mixture(4, 8300), False, "utf8"),
        # The same bytes outside a UTF-8 locale: every byte from 0x80 on is ".".
        "utf8/in_c": (("aあé😀b").encode(), False, "c"),
    }
    return cases


def main():
    for name, (data, noaddr, mode) in inputs().items():
        path = os.path.join(HERE, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path + ".in", "wb") as f:
            f.write(data)
        with open(path + ".out", "wb") as f:
            f.write(dump(data, noaddr, mode))
    os.makedirs(os.path.join(HERE, "errors"), exist_ok=True)
    with open(os.path.join(HERE, "errors", "usage.err"), "wb") as f:
        f.write(BANNER + USAGE)
    with open(os.path.join(HERE, "errors", "nofile.err"), "wb") as f:
        f.write(NOFILE)


if __name__ == "__main__":
    main()
