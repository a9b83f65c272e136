#!/usr/bin/python3
"""Writes the small fixture fonts of tests/fixtures/fonts and seeds the sfnt
fuzz corpus (fuzz/corpus/sfnt) with them.

Generated fonts draw every glyph as a few rectangles; they exist to be parsed,
not read. The emoji fixture is a subset of Debian's Noto Color Emoji
(fonts-noto-color-emoji, SIL Open Font License 1.1).

Run from the repository root: /usr/bin/python3 scripts/make_fixture_fonts.py
"""

import os
import shutil

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.t2CharStringPen import T2CharStringPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.subset import Options, Subsetter
from fontTools.ttLib import TTCollection, TTFont
from fontTools.ttLib.tables._g_l_y_f import GlyphCoordinates
from fontTools.ttLib.tables.TupleVariation import TupleVariation

FIXTURES = os.path.join("tests", "fixtures", "fonts")
CORPUS = os.path.join("fuzz", "corpus", "sfnt")
EMOJI = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf"

GLYPHS = [".notdef", "space", "A", "I", "l", "o", "afii10017"]
CMAP = {0x20: "space", 0x41: "A", 0x49: "I", 0x6C: "l", 0x6F: "o", 0x410: "afii10017"}
# Rectangles (x0, y0, x1, y1) per glyph: stems for I and l, a bar for A.
SHAPES = {
    ".notdef": [(50, 0, 450, 700)],
    "space": [],
    "A": [(50, 0, 130, 700), (370, 0, 450, 700), (130, 300, 370, 380)],
    "I": [(200, 0, 300, 700)],
    "l": [(220, 0, 300, 750)],
    "o": [(50, 0, 130, 500), (370, 0, 450, 500), (130, 0, 370, 80), (130, 420, 370, 500)],
    "afii10017": [(50, 0, 130, 700), (370, 0, 450, 700), (130, 300, 370, 380)],
}


def draw(pen, rects):
    for x0, y0, x1, y1 in rects:
        pen.moveTo((x0, y0))
        pen.lineTo((x0, y1))
        pen.lineTo((x1, y1))
        pen.lineTo((x1, y0))
        pen.closePath()


def names(family, style):
    return {
        "copyright": "Public domain test font",
        "familyName": family,
        "styleName": style,
        "uniqueFontIdentifier": family + " " + style,
        "fullName": family + " " + style,
        "version": "Version 1.000",
        "psName": family.replace(" ", "") + "-" + style.replace(" ", ""),
        "manufacturer": "Vellumtide fixtures",
        "designer": "Vellumtide fixtures",
        "licenseDescription": "Public domain",
    }


def finish(fb, family, style, weight, italic=False, fixed=False):
    fb.setupCharacterMap(CMAP)
    fb.setupHorizontalMetrics({g: (500, 50) for g in GLYPHS})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable(names(family, style))
    fs_selection = 0x01 if italic else (0x20 if weight >= 700 else 0x40)
    fb.setupOS2(usWeightClass=weight, fsType=0, achVendID="VTFX", fsSelection=fs_selection,
                sTypoAscender=800, sTypoDescender=-200, usWinAscent=800, usWinDescent=200)
    fb.setupPost(italicAngle=-12 if italic else 0, isFixedPitch=1 if fixed else 0)
    fb.font["head"].macStyle = (1 if weight >= 700 else 0) | (2 if italic else 0)


def truetype(family="Vellum Test", style="Regular", weight=400, italic=False):
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder(GLYPHS)
    glyphs = {}
    for name in GLYPHS:
        pen = TTGlyphPen(None)
        draw(pen, SHAPES[name])
        glyphs[name] = pen.glyph()
    fb.setupGlyf(glyphs)
    finish(fb, family, style, weight, italic)
    return fb


def cff(family="Vellum Test CFF", style="Regular"):
    fb = FontBuilder(1000, isTTF=False)
    fb.setupGlyphOrder(GLYPHS)
    charstrings = {}
    for name in GLYPHS:
        pen = T2CharStringPen(500, None)
        draw(pen, SHAPES[name])
        charstrings[name] = pen.getCharString()
    fb.setupCFF(family.replace(" ", "") + "-" + style, {"FullName": family + " " + style},
                charstrings, {})
    finish(fb, family, style, 400)
    return fb


def variable():
    fb = truetype("Vellum Test Variable", "Regular")
    fb.setupFvar(
        [("wght", 100, 400, 900, "Weight"), ("wdth", 75, 100, 125, "Width")],
        [
            {"location": {"wght": 100, "wdth": 100}, "stylename": "Thin"},
            {"location": {"wght": 400, "wdth": 100}, "stylename": "Regular"},
            {"location": {"wght": 900, "wdth": 100}, "stylename": "Black"},
        ],
    )
    # Heavier stems at wght 900: move each right edge of I and l outwards.
    variations = {}
    for name in GLYPHS:
        count = len(fb.font["glyf"][name].coordinates) if SHAPES[name] else 0
        deltas = [(0, 0)] * (count + 4)
        if name in ("I", "l"):
            deltas[2] = deltas[3] = (60, 0)
        variations[name] = [TupleVariation({"wght": (0, 1, 1)}, deltas)] if count else []
    fb.setupGvar(variations)
    return fb


def many_cmap_formats():
    """A font whose cmap holds a subtable of each format fontTools writes."""
    from fontTools.ttLib.tables._c_m_a_p import CmapSubtable

    fb = truetype("Vellum Test Cmap", "Regular")
    tables = []
    for fmt, platform, encoding, mapping in [
        (0, 1, 0, {c: g for c, g in CMAP.items() if c < 256}),
        (4, 3, 1, CMAP),
        (6, 0, 3, {c: "A" for c in range(0x100, 0x110)}),
        (12, 3, 10, {**CMAP, 0x1F600: "o"}),
        (13, 0, 6, {c: "I" for c in range(0x4E00, 0x4E20)}),
        (2, 3, 2, {c: g for c, g in CMAP.items() if c < 256}),
    ]:
        sub = CmapSubtable.newSubtable(fmt)
        sub.platformID, sub.platEncID, sub.language = platform, encoding, 0
        sub.cmap = mapping
        tables.append(sub)
    uvs = CmapSubtable.newSubtable(14)
    uvs.platformID, uvs.platEncID, uvs.language = 0, 5, 0
    uvs.cmap = {}
    uvs.uvsDict = {0xFE0F: [(0x41, None), (0x49, "l")]}
    tables.append(uvs)
    fb.font["cmap"].tables = tables
    return fb


def save(fb_or_font, name):
    font = fb_or_font.font if isinstance(fb_or_font, FontBuilder) else fb_or_font
    path = os.path.join(FIXTURES, name)
    font.save(path)
    return path


def emoji_subset():
    font = TTFont(EMOJI)
    options = Options()
    options.drop_tables += ["GSUB", "GPOS", "GDEF"]
    subsetter = Subsetter(options)
    subsetter.populate(unicodes=[0x1F600, 0x2764])
    subsetter.subset(font)
    return font


def main():
    os.makedirs(FIXTURES, exist_ok=True)
    os.makedirs(CORPUS, exist_ok=True)
    paths = [
        save(truetype(), "vellum-test.ttf"),
        save(truetype(style="Bold Italic", weight=700, italic=True), "vellum-test-bolditalic.ttf"),
        save(cff(), "vellum-test-cff.otf"),
        save(variable(), "vellum-test-variable.ttf"),
    ]
    collection = TTCollection()
    collection.fonts = [TTFont(paths[0]), TTFont(paths[1])]
    ttc = os.path.join(FIXTURES, "vellum-test.ttc")
    collection.save(ttc)
    paths.append(ttc)
    if os.path.exists(EMOJI):
        paths.append(save(emoji_subset(), "noto-color-emoji-subset.ttf"))
    for path in paths:
        shutil.copy(path, os.path.join(CORPUS, os.path.basename(path)))
    many_cmap_formats().font.save(os.path.join(CORPUS, "vellum-test-cmap-formats.ttf"))


if __name__ == "__main__":
    main()
