#!/usr/bin/python3
"""Cuts the UI font down to the characters the game can draw, for the web
page, where the whole font would be almost half of what a phone downloads.

    subset_font.py [--check]

The characters: printable ASCII (every digit, letter and punctuation mark,
so any name, number or message the game composes is covered) and whatever
else a string literal in the game's sources (src/) spells, escapes such as
"\xE2\x99\xAA" included, or its names list (assets/names) holds.
The outlines, advances and kerning are the full font's, so text is laid out
and drawn exactly as natively; hinting, which the renderer never reads, is
dropped. Writes assets/web/DejaVuSans-Bold-subset.ttf from
assets/fonts/DejaVuSans-Bold.ttf, with fontTools (Debian: python3-fonttools).

--check needs nothing but Python: it reads the subset's character map and
fails, naming them, if a character the sources use is missing (scripts/web
runs it on every build).
"""
import os
import re
import struct
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", ".."))
FULL = os.path.join(ROOT, "assets", "fonts", "DejaVuSans-Bold.ttf")
SUBSET = os.path.join(ROOT, "assets", "web", "DejaVuSans-Bold-subset.ttf")


SIMPLE = {"n": b"\n", "t": b"\t", "r": b"\r", "0": b"\0", "\\": b"\\", '"': b'"', "'": b"'", "?": b"?",
          "a": b"\a", "b": b"\b", "f": b"\f", "v": b"\v"}


def literal_text(body):
    """The characters a C++ string literal's body stands for: escapes such
    as "\xE2\x99\xAA" (UTF-8 bytes) and "\u266A" count as what they spell."""
    out, i = bytearray(), 0
    while i < len(body):
        c = body[i]
        if c != "\\" or i + 1 == len(body):
            out += c.encode("utf-8")
            i += 1
            continue
        e = body[i + 1]
        m = re.match(r"x([0-9a-fA-F]{1,2})|u([0-9a-fA-F]{4})|U([0-9a-fA-F]{8})|([0-7]{1,3})", body[i + 1:])
        if m and m.group(1):
            out.append(int(m.group(1), 16))
        elif m and (m.group(2) or m.group(3)):
            out += chr(int(m.group(2) or m.group(3), 16)).encode("utf-8")
        elif m and m.group(4):
            out.append(int(m.group(4), 8) & 0xFF)
        else:
            out += SIMPLE.get(e, e.encode("utf-8"))
            i += 2
            continue
        i += 1 + len(m.group(0))
    return out.decode("utf-8", errors="replace")


def wanted():
    chars = {chr(c) for c in range(0x20, 0x7F)}
    texts = []
    for folder, _, files in os.walk(os.path.join(ROOT, "src")):
        texts += [os.path.join(folder, f) for f in files if f.endswith((".cpp", ".h"))]
    texts.append(os.path.join(ROOT, "assets", "names"))
    for path in texts:
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        if not path.endswith("names"):
            # Only what is inside string literals can reach the screen.
            text = "".join(literal_text(m[1:-1]) for m in re.findall(r'"(?:[^"\\\n]|\\.)*"', text))
        chars |= {c for c in text if c >= " " and c != "\ufffd"}
    return chars


def cmap_codepoints(path):
    """The code points of a TrueType font's Unicode cmap (formats 4 and 12)."""
    data = open(path, "rb").read()
    tables = {data[12 + 16 * i:16 + 16 * i]: struct.unpack(">II", data[20 + 16 * i:28 + 16 * i])
              for i in range(struct.unpack(">H", data[4:6])[0])}
    base = tables[b"cmap"][0]
    found = set()
    for i in range(struct.unpack(">H", data[base + 2:base + 4])[0]):
        plat, enc, off = struct.unpack(">HHI", data[base + 4 + 8 * i:base + 12 + 8 * i])
        if plat not in (0, 3):
            continue
        t = base + off
        fmt = struct.unpack(">H", data[t:t + 2])[0]
        if fmt == 4:
            segs = struct.unpack(">H", data[t + 6:t + 8])[0] // 2
            ends = struct.unpack(">%dH" % segs, data[t + 14:t + 14 + 2 * segs])
            starts = struct.unpack(">%dH" % segs, data[t + 16 + 2 * segs:t + 16 + 4 * segs])
            for s, e in zip(starts, ends):
                found |= set(range(s, min(e, 0xFFFE) + 1))
        elif fmt == 12:
            for g in range(struct.unpack(">I", data[t + 12:t + 16])[0]):
                s, e, _ = struct.unpack(">III", data[t + 16 + 12 * g:t + 28 + 12 * g])
                found |= set(range(s, e + 1))
    return found


def main(argv):
    chars = wanted()
    if argv[:1] == ["--check"]:
        missing = sorted(c for c in chars if ord(c) not in cmap_codepoints(SUBSET))
        if missing:
            print("web: the UI font subset lacks %s: run src/platform/web/tools/subset_font.py"
                  % " ".join("U+%04X" % ord(c) for c in missing), file=sys.stderr)
            return 1
        return 0
    from fontTools import subset
    options = subset.Options()
    options.hinting = False
    options.legacy_kern = True           # the renderer reads GPOS or the old kern table
    options.layout_features = ["kern"]
    options.name_IDs = ["*"]             # keep the names and the licence notice
    options.notdef_outline = True
    font = subset.load_font(FULL, options)
    s = subset.Subsetter(options)
    s.populate(unicodes=[ord(c) for c in chars])
    s.subset(font)
    os.makedirs(os.path.dirname(SUBSET), exist_ok=True)
    subset.save_font(font, SUBSET, options)
    print("%s: %d characters, %d bytes" % (os.path.relpath(SUBSET, ROOT), len(chars), os.path.getsize(SUBSET)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
