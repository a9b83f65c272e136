#!/usr/bin/python3
"""Writes the small fonts of tests/fixtures/shaping, for the shaping, shaping
mode and sample choice tests (README.md there says what each one shows).

Every glyph is drawn as a few rectangles: a body whose height follows the
letter's kind (capital, x-height, ascender, descender) and a small tab whose
place follows the glyph's position in the glyph order, so that no two glyphs
share an outline unless a font asks for it.

Run from the repository root: /usr/bin/python3 scripts/make_shaping_fixtures.py
"""

import os
import struct

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import newTable
from fontTools.ttLib.tables.DefaultTable import DefaultTable
from fontTools.ttLib.tables.TupleVariation import TupleVariation

from make_fixture_fonts import draw  # rectangles into a pen

FIXTURES = os.path.join("tests", "fixtures", "shaping")

NOTDEF = [(50, 0, 450, 700), (100, 50, 400, 650)]  # a hollow box
ASCENDERS = set("bdfhklt")
DESCENDERS = set("gjpqy")
ASCII = [chr(c) for c in range(0x21, 0x7F)]


def glyph_name(ch):
    return "u%04X" % ord(ch)


def body(ch, small_caps=False):
    """The body rectangle of a character's glyph."""
    if ch.isupper() or ch.isdigit():
        return (60, 0, 440, 700)
    if ch.islower():
        if small_caps:
            return (60, 0, 440, 500)
        if ch in ASCENDERS:
            return (60, 0, 440, 720)
        if ch in DESCENDERS:
            return (60, -200, 440, 500)
        return (60, 0, 440, 500)
    return (200, 0, 300, 300)  # punctuation and symbols


def tab(index):
    """A small rectangle placed by glyph index inside every body (so that it
    changes no bounding box): makes every outline unique."""
    x = 60 + (index % 37) * 10
    y = 100 + (index // 37) * 12
    return (x, y, x + 8, y + 10)


def draw_glyph(rects):
    pen = TTGlyphPen(None)
    draw(pen, rects)
    return pen.glyph()


def names(family, style="Regular"):
    return {
        "familyName": family,
        "styleName": style,
        "uniqueFontIdentifier": family + " " + style,
        "fullName": family + " " + style,
        "version": "Version 1.000",
        "psName": family.replace(" ", "") + "-" + style.replace(" ", ""),
    }


class Font:
    """A TrueType font under construction: glyphs by name, a Unicode cmap."""

    def __init__(self, family):
        self.family = family
        self.order = [".notdef"]
        self.shapes = {".notdef": NOTDEF}
        self.advances = {".notdef": 500}
        self.cmap = {}
        self.features = None

    def add(self, name, rects, advance=500, code=None):
        if name not in self.shapes:
            self.order.append(name)
        self.shapes[name] = rects
        self.advances[name] = advance
        if code is not None:
            self.cmap[code] = name
        return name

    def add_char(self, ch, small_caps=False, rects=None):
        name = glyph_name(ch)
        index = len(self.order) if name not in self.shapes else self.order.index(name)
        self.add(name, rects if rects is not None else [body(ch, small_caps), tab(index)], code=ord(ch))

    def add_space(self):
        self.add("space", [], advance=250, code=0x20)

    def builder(self):
        fb = FontBuilder(1000, isTTF=True)
        fb.setupGlyphOrder(self.order)
        fb.setupGlyf({n: draw_glyph(self.shapes[n]) for n in self.order})
        # The left side bearing is the outline's xMin, as a well-made font has it.
        fb.setupHorizontalMetrics({n: (self.advances[n], min((r[0] for r in self.shapes[n]), default=0))
                                   for n in self.order})
        fb.setupHorizontalHeader(ascent=800, descent=-200)
        fb.setupCharacterMap(self.cmap)
        fb.setupNameTable(names(self.family))
        fb.setupOS2(usWeightClass=400, fsType=0, achVendID="VTSH", sTypoAscender=800,
                    sTypoDescender=-200, usWinAscent=800, usWinDescent=200)
        fb.setupPost()
        if self.features:
            fb.addOpenTypeFeatures(self.features)
        return fb


def latin(family, skip="", notdef_copies="", small_caps=False, space=True):
    f = Font(family)
    if space:
        f.add_space()
    for ch in ASCII:
        if ch in skip:
            continue
        f.add_char(ch, small_caps=small_caps, rects=NOTDEF if ch in notdef_copies else None)
    return f


def with_ligatures(f):
    # f and i form a ligature; U+0301 is a combining mark without ink or advance.
    f.add("f_i", [(60, 0, 440, 720), (200, 760, 300, 800)])
    f.add("acutecomb", [], advance=0, code=0x301)
    f.features = "feature liga { sub u0066 u0069 by f_i; } liga;"
    return f


def save(fb, name):
    # Fixed timestamps: running the script again writes the same bytes.
    fb.font["head"].created = fb.font["head"].modified = 0
    fb.font.recalcTimestamp = False
    fb.font.save(os.path.join(FIXTURES, name))


def raw_cmap(subtables):
    """A cmap table from (platform, encoding, subtable bytes) triples."""
    header = struct.pack(">HH", 0, len(subtables))
    offset = 4 + 8 * len(subtables)
    records, bodies = b"", b""
    for platform, encoding, data in subtables:
        records += struct.pack(">HHI", platform, encoding, offset + len(bodies))
        bodies += data
    table = DefaultTable("cmap")
    table.data = header + records + bodies
    return table


def format4(mapping):
    """Format 4 with one segment per code and the final 0xFFFF segment."""
    codes = sorted(mapping)
    seg_count = len(codes) + 1
    ends = codes + [0xFFFF]
    starts = codes + [0xFFFF]
    deltas = [(mapping[c] - c) & 0xFFFF for c in codes] + [1]
    length = 16 + 8 * seg_count
    data = struct.pack(">HHHHHHH", 4, length, 0, seg_count * 2, 0, 0, 0)
    data += struct.pack(">%dH" % seg_count, *ends) + b"\0\0"
    data += struct.pack(">%dH" % seg_count, *starts)
    data += struct.pack(">%dH" % seg_count, *deltas)
    data += struct.pack(">%dH" % seg_count, *([0] * seg_count))
    return data


def format0(mapping):
    glyphs = [mapping.get(b, 0) for b in range(256)]
    return struct.pack(">HHH", 0, 262, 0) + bytes(glyphs)


def format12(groups, fmt=12):
    data = struct.pack(">HHIII", fmt, 0, 16 + 12 * len(groups), 0, len(groups))
    for start, end, glyph in groups:
        data += struct.pack(">III", start, end, glyph)
    return data


def legacy(family, first_code, table):
    """Glyphs for the printable ASCII range reached only through a legacy
    subtable: Windows symbol (3, 0) at first_code.., or Macintosh (1, 0)."""
    f = Font(family)
    f.add_space()
    for ch in ASCII:
        f.add_char(ch)
    fb = f.builder()
    gid = {n: i for i, n in enumerate(f.order)}
    if table in ("symbol", "symbol+unicode"):
        mapping = {first_code + ord(ch) - 0x20: gid[glyph_name(ch)] for ch in ASCII}
        mapping[first_code] = gid["space"]
        subtables = [(3, 0, format4(mapping))]
        if table == "symbol+unicode":
            unicode = {ord(ch): gid[glyph_name(ch)] for ch in ASCII}
            unicode[0x20] = gid["space"]
            subtables.insert(0, (3, 1, format4(unicode)))
        fb.font["cmap"] = raw_cmap(subtables)
    else:
        mapping = {ord(ch): gid[glyph_name(ch)] for ch in ASCII}
        mapping[0x20] = gid["space"]
        fb.font["cmap"] = raw_cmap([(1, 0, format0(mapping))])
    return fb


def variable():
    f = latin("Shaping Variable")
    fb = f.builder()
    fb.setupFvar([("wght", 100, 400, 900, "Weight")], [])
    # At wght 900 the right edge of every body moves 200 units outwards and
    # the advance grows by as much (the phantom point of the advance).
    variations = {}
    for name in f.order:
        count = len(fb.font["glyf"][name].coordinates) if f.shapes[name] else 0
        deltas = [(0, 0)] * (count + 4)
        if f.shapes[name]:
            deltas[2] = deltas[3] = (200, 0)
            deltas[count + 1] = (200, 0)
        variations[name] = [TupleVariation({"wght": (0, 1, 1)}, deltas)]
    fb.setupGvar(variations)
    return fb


def colour():
    """Latin with one colour glyph (U+2764) drawn only by its COLR layers."""
    f = latin("Shaping Colour")
    f.add("heart", [], code=0x2764)
    f.add("heart.layer", [(60, 0, 440, 600)], advance=0)
    fb = f.builder()
    fb.setupCOLR({"heart": [("heart.layer", 0)]})
    fb.setupCPAL([[(0.8, 0.1, 0.1, 1.0)]])
    return fb


def huge_cmap():
    """Three glyphs and a cmap of 2^32 code points: a format 13 group of every
    code on glyph 1 and a format 12 group from U+0020 on."""
    f = Font("Shaping Huge Cmap")
    f.add("box", [(60, 0, 440, 700)])
    f.add("bar", [(200, 0, 300, 700)])
    fb = f.builder()
    fb.font["cmap"] = raw_cmap([(3, 10, format12([(0, 0xFFFFFFFF, 1)], 13)),
                                (0, 4, format12([(0x20, 0xFFFFFFFF, 1)]))])
    return fb


def main():
    os.makedirs(FIXTURES, exist_ok=True)
    save(with_ligatures(latin("Shaping Latin")).builder(), "latin.ttf")
    hole = with_ligatures(latin("Shaping Ligature Hole"))
    hole.add("e_a", [], advance=900)
    hole.features = "feature liga { sub u0065 u0061 by e_a; } liga;"
    save(hole.builder(), "ligature_hole.ttf")

    box = Font("Shaping Box")
    box.add_space()
    box.add("box", [(60, 0, 440, 700)])
    for ch in ASCII:
        box.cmap[ord(ch)] = "box"
    save(box.builder(), "box.ttf")
    box_notdef = Font("Shaping Box Notdef")
    box_notdef.add_space()
    box_notdef.add("box", NOTDEF)
    for ch in ASCII:
        box_notdef.cmap[ord(ch)] = "box"
    save(box_notdef.builder(), "box_notdef.ttf")

    save(latin("Shaping Notdef SZ", notdef_copies="QZsz").builder(), "notdef_sz.ttf")
    save(latin("Shaping Notdef XQ", notdef_copies="XQxq").builder(), "notdef_xq.ttf")
    save(latin("Shaping Caps", skip="abcdefghijklmnopqrstuvwxyz").builder(), "caps.ttf")
    save(latin("Shaping No XZ", skip="xz").builder(), "no_xz.ttf")
    save(latin("Shaping No Space", space=False).builder(), "no_space.ttf")
    save(latin("Shaping No GW", skip="gw").builder(), "no_gw.ttf")
    save(latin("Shaping No GW Comma T", skip="gw,T").builder(), "no_gw_comma_t.ttf")
    save(latin("Shaping SmallExp", small_caps=True).builder(), "smallcaps_exp.ttf")
    save(latin("Shaping TextExp").builder(), "expert_tall.ttf")
    save(legacy("Shaping Symbol", 0xF020, "symbol"), "symbol.ttf")
    save(legacy("Shaping Symbol F100", 0xF120, "symbol"), "symbol_f100.ttf")
    save(legacy("Shaping Symbol Unicode", 0xF020, "symbol+unicode"), "symbol_unicode.ttf")
    save(legacy("Shaping Mac Roman", 0, "mac"), "mac_roman.ttf")
    save(variable(), "variable.ttf")
    save(colour(), "colour.ttf")
    save(huge_cmap(), "huge_cmap.ttf")


if __name__ == "__main__":
    main()
