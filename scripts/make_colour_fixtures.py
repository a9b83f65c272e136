#!/usr/bin/python3
"""Writes the small colour and bitmap fixture fonts of tests/fixtures/colour.

Every font has 1000 units per em, ascender 800, descender -200, and maps its
glyphs from U+E000 upwards in glyph order (so glyph id n + 1 is U+E000 + n).
Each colour glyph also has an outline of its own, a thin bar at the bottom left
(x 0..100, y 0..100), which shows when a renderer falls back to the outline.
The README of the folder lists what each glyph paints.

Run from the repository root: /usr/bin/python3 scripts/make_colour_fixtures.py
"""

import os
import struct
import zlib

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import newTable
from fontTools.ttLib.tables.DefaultTable import DefaultTable
from fontTools.ttLib.tables import otTables as ot
from fontTools.ttLib.tables.sbixGlyph import Glyph as SbixGlyph
from fontTools.ttLib.tables.sbixStrike import Strike as SbixStrike

from make_fixture_fonts import draw

OUT = os.path.join("tests", "fixtures", "colour")
FALLBACK = [(0, 0, 100, 100)]

SOLID = ot.PaintFormat.PaintSolid
GLYPH = ot.PaintFormat.PaintGlyph


def rect_glyph(rects):
    pen = TTGlyphPen(None)
    draw(pen, rects)
    return pen.glyph()


def build_font(name, shapes, colour=None, bitmap=None, letters=None):
    """shapes: list of (glyph name, rects); glyph order is .notdef, then shapes.
    letters: a glyph name that A..Z and a..z map to as well."""
    order = [".notdef"] + [n for n, _ in shapes]
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder(order)
    cmap = {0xE000 + i: n for i, n in enumerate(order[1:])}
    if letters:
        cmap.update({c: letters for c in list(range(0x41, 0x5B)) + list(range(0x61, 0x7B))})
    fb.setupCharacterMap(cmap)
    glyphs = {".notdef": rect_glyph([])}
    for n, rects in shapes:
        glyphs[n] = rect_glyph(rects)
    fb.setupGlyf(glyphs)
    # The left side bearing must be the glyph's xMin, or outline loaders shift
    # the glyph to make it so.
    fb.setupHorizontalMetrics({n: (1000, getattr(glyphs[n], "xMin", 0)) for n in order})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": name, "styleName": "Regular"})
    fb.setupOS2(sTypoAscender=800, sTypoDescender=-200, usWinAscent=800, usWinDescent=200)
    fb.setupPost()
    if colour:
        colour(fb)
    if bitmap:
        bitmap(fb)
    path = os.path.join(OUT, name.lower().replace(" ", "-") + ".ttf")
    fb.save(path)
    return path


def solid(index, alpha=1.0):
    return {"Format": SOLID, "PaletteIndex": index, "Alpha": alpha}


def on(glyph, paint):
    return {"Format": GLYPH, "Paint": paint, "Glyph": glyph}


def stops(*pairs, extend="pad"):
    return {"Extend": extend,
            "ColorStop": [{"StopOffset": o, "PaletteIndex": i, "Alpha": 1.0} for o, i in pairs]}


# Composite modes: backdrop rect x 0..600, source rect x 400..1000 (full
# height 0..800): x < 400 only backdrop, 400..600 both, > 600 only source.
COMPOSITE_PALETTE = [(0.9, 0.3, 0.5, 0.75), (0.2, 0.6, 0.8, 0.6)]


def composite_font():
    shapes = [("backdrop", [(0, 0, 600, 800)]), ("source", [(400, 0, 1000, 800)])]
    shapes += [("mode%d" % m, FALLBACK) for m in range(28)]

    def colour(fb):
        glyphs = {}
        for m in range(28):
            glyphs["mode%d" % m] = {
                "Format": ot.PaintFormat.PaintComposite,
                "SourcePaint": on("source", solid(0)),
                "CompositeMode": m,
                "BackdropPaint": on("backdrop", solid(1)),
            }
        fb.setupCPAL([COMPOSITE_PALETTE])
        fb.setupCOLR(glyphs, version=1)

    return build_font("Colr Composite", shapes, colour)


# Palette of the paint fixture: 0 red, 1 blue, 2 green, 3 half-transparent
# yellow.
PAINT_PALETTE = [(1, 0, 0, 1), (0, 0, 1, 1), (0, 1, 0, 1), (1, 1, 0, 0.5)]


def paints_font():
    square = [(0, 0, 1000, 1000)]
    shapes = [
        ("full", [(-200, -200, 1200, 1200)]),
        ("half", [(0, 0, 500, 500)]),
        ("solid", FALLBACK), ("linear", FALLBACK), ("radial", FALLBACK), ("sweep", FALLBACK),
        ("translate", FALLBACK), ("scale", FALLBACK), ("rotate", FALLBACK), ("skew", FALLBACK),
        ("transform", FALLBACK), ("clipped", FALLBACK), ("layers", FALLBACK),
        ("foreground", FALLBACK), ("cycle", FALLBACK), ("fan", FALLBACK), ("variable", FALLBACK),
        ("onestop", FALLBACK), ("colrglyph", FALLBACK),
    ]
    # "fan0" .. "fan39": each paints the one below it twice: 2^40 paints.
    shapes += [("fan%d" % i, FALLBACK) for i in range(40)]

    def colour(fb):
        half = "half"
        glyphs = {
            "solid": on("full", solid(0)),
            # Red at x 0, blue at x 1000, horizontal (p2 straight above p0).
            "linear": on("full", {"Format": ot.PaintFormat.PaintLinearGradient,
                                  "ColorLine": stops((0, 0), (1, 1)),
                                  "x0": 0, "y0": 0, "x1": 1000, "y1": 0, "x2": 0, "y2": 1000}),
            # Red at the centre (500, 500), blue from radius 500 on.
            "radial": on("full", {"Format": ot.PaintFormat.PaintRadialGradient,
                                  "ColorLine": stops((0, 0), (1, 1)),
                                  "x0": 500, "y0": 500, "r0": 0, "x1": 500, "y1": 500, "r1": 500}),
            # Red at 0 degrees turning to blue at 180 degrees around (500, 500);
            # padded: the lower half (180..360) is blue.
            "sweep": on("full", {"Format": ot.PaintFormat.PaintSweepGradient,
                                 "ColorLine": stops((0, 0), (1, 1)),
                                 "centerX": 500, "centerY": 500,
                                 "startAngle": 0, "endAngle": 180}),
            # The 500-unit square "half" moved to x 500..1000, y 500..1000.
            "translate": {"Format": ot.PaintFormat.PaintTranslate,
                          "Paint": on(half, solid(0)), "dx": 500, "dy": 500},
            # "half" scaled by 1.5: 0..750 both ways.
            "scale": {"Format": ot.PaintFormat.PaintScale,
                      "Paint": on(half, solid(0)), "scaleX": 1.5, "scaleY": 1.5},
            # "half" turned 90 degrees counter-clockwise about (500, 500):
            # x 500..1000, y 0..500.
            "rotate": {"Format": ot.PaintFormat.PaintRotateAroundCenter,
                       "Paint": on(half, solid(0)), "angle": 90,
                       "centerX": 500, "centerY": 500},
            # "half" skewed by 45 degrees along x: the top edge (y 500) shifts
            # left by 500 units: x -500..0 at the top, 0..500 at the bottom.
            "skew": {"Format": ot.PaintFormat.PaintSkew,
                     "Paint": on(half, solid(0)), "xSkewAngle": 45, "ySkewAngle": 0},
            # A full affine: x' = x + 500, y' = 2y (x 500..1000, y 0..1000).
            "transform": {"Format": ot.PaintFormat.PaintTransform,
                          "Paint": on(half, solid(0)),
                          "Transform": {"xx": 1.0, "yx": 0, "xy": 0, "yy": 2.0,
                                        "dx": 500, "dy": 0}},
            # Red everywhere, but the clip box keeps x 0..500, y 0..500.
            "clipped": on("full", solid(0)),
            # Blue full square, then green half square on top.
            "layers": {"Format": ot.PaintFormat.PaintColrLayers,
                       "Layers": [on("full", solid(1)), on(half, solid(2))]},
            "foreground": on("full", solid(0xFFFF)),
            "cycle": {"Format": ot.PaintFormat.PaintColrGlyph, "Glyph": "cycle"},
            "fan": {"Format": ot.PaintFormat.PaintColrGlyph, "Glyph": "fan0"},
            "variable": on("full", {"Format": ot.PaintFormat.PaintVarSolid, "PaletteIndex": 0,
                                    "Alpha": 1.0, "VarIndexBase": 0}),
            # One stop: solid half-transparent yellow.
            "onestop": on("full", {"Format": ot.PaintFormat.PaintLinearGradient,
                                   "ColorLine": stops((0.5, 3)),
                                   "x0": 0, "y0": 0, "x1": 1000, "y1": 0, "x2": 0, "y2": 1000}),
            # Paints the "layers" glyph through a reference.
            "colrglyph": {"Format": ot.PaintFormat.PaintColrGlyph, "Glyph": "layers"},
        }
        for i in range(39):
            child = {"Format": ot.PaintFormat.PaintColrGlyph, "Glyph": "fan%d" % (i + 1)}
            glyphs["fan%d" % i] = {"Format": ot.PaintFormat.PaintColrLayers,
                                   "Layers": [child, child]}
        glyphs["fan39"] = on(half, solid(0))
        fb.setupCPAL([PAINT_PALETTE])
        fb.setupCOLR(glyphs, version=1, allowLayerReuse=False,
                     clipBoxes={"clipped": (0, 0, 500, 500)})

    return build_font("Colr Paints", shapes, colour)


def v0_font():
    shapes = [("full", [(0, 0, 1000, 1000)]), ("half", [(0, 0, 500, 500)]),
              ("layered", FALLBACK), ("foreground", FALLBACK)]

    def colour(fb):
        fb.setupCPAL([[(0, 0, 1, 1), (0, 1, 0, 1)]])
        fb.setupCOLR({"layered": [("full", 0), ("half", 1)],
                      "foreground": [("full", 0xFFFF), ("half", 1)]}, version=0)

    return build_font("Colr Layers", shapes, colour)


# Hostile fonts: a few kilobytes that ask a renderer for seconds of work or
# gigabytes of memory. Their letters all map to the hostile glyph, so any text
# draws it; its own outline is the FALLBACK square.
HUGE_CLIP = (-32000, -32000, 32000, 32000)


def sweep_fan_font():
    """COLR v1 "fan": 8 blades of 254 sweep gradients each (2,032 sweeps in
    4,081 paints, under the walk's limit of 4,096), every one over "huge"
    (a square of -32000..32000 units) under a clip box as large."""
    shapes = [("huge", []), ("fan", FALLBACK), ("blade", FALLBACK)]

    def colour(fb):
        sweep = on("huge", {"Format": ot.PaintFormat.PaintSweepGradient,
                            "ColorLine": stops((0, 0), (0.5, 1), (1, 0), extend="repeat"),
                            "centerX": 500, "centerY": 400, "startAngle": 0, "endAngle": 90})
        blade = {"Format": ot.PaintFormat.PaintColrGlyph, "Glyph": "blade"}
        glyphs = {
            "fan": {"Format": ot.PaintFormat.PaintColrLayers, "Layers": [blade] * 8},
            "blade": {"Format": ot.PaintFormat.PaintColrLayers, "Layers": [sweep] * 254},
        }
        fb.setupCPAL([[(1, 0, 0, 1), (0, 0, 1, 1)]])
        fb.setupCOLR(glyphs, version=1, clipBoxes={"fan": HUGE_CLIP, "blade": HUGE_CLIP})
        # The square with a point in the middle of each side: glyf stores
        # coordinates as 16-bit steps from the point before.
        pen = TTGlyphPen(None)
        lo, hi = HUGE_CLIP[0], HUGE_CLIP[2]
        pen.moveTo((lo, lo))
        for point in ((lo, 0), (lo, hi), (0, hi), (hi, hi), (hi, 0), (hi, lo), (0, lo)):
            pen.lineTo(point)
        pen.closePath()
        fb.font["glyf"]["huge"] = pen.glyph()
        fb.font["hmtx"]["huge"] = (1000, lo)

    return build_font("Colr Sweep Fan", shapes, colour, letters="fan")


def png_one_bit(width, height):
    """A black PNG of one bit per pixel: 8,000 x 8,000 pixels in about 8 KB,
    which a decoder still expands to 4 bytes a pixel."""
    row = b"\0" + b"\0" * ((width + 7) // 8)
    raw = row * height

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 1, 0, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def cbdt_huge_font():
    """CBLC/CBDT: one strike of 109 ppem whose glyph "big" is an 8,000 x
    8,000 PNG (format 17; its small metrics say 128 x 128)."""
    shapes = [("big", FALLBACK)]
    image = png_one_bit(8000, 8000)

    def bitmap(fb):
        glyph = 1  # "big"
        # CBDT: version 3.0, then the glyph: small metrics (height, width,
        # bearingX, bearingY, advance), the PNG's length and the PNG.
        cbdt = struct.pack(">HH", 3, 0)
        data_offset = len(cbdt)
        cbdt += struct.pack(">BBbbB", 128, 128, 0, 100, 128) + struct.pack(">I", len(image)) + image
        # CBLC: version 3.0, one BitmapSize, its IndexSubTableArray (one
        # record) and an IndexSubTable of format 1 (offsets).
        array_offset = 8 + 48
        subtable = struct.pack(">HHI", 1, 17, data_offset) + struct.pack(">II", 0, len(cbdt) - data_offset)
        array = struct.pack(">HHI", glyph, glyph, 8)
        line = struct.pack(">bbBbbbbbbbbb", 100, -28, 128, 0, 0, 0, 0, 0, 0, 0, 0, 0)
        size = (struct.pack(">IIII", array_offset, len(array) + len(subtable), 1, 0)
                + line + line + struct.pack(">HHBBBb", glyph, glyph, 109, 109, 32, 1))
        cblc = struct.pack(">HHI", 3, 0, 1) + size + array + subtable
        for tag, body in (("CBDT", cbdt), ("CBLC", cblc)):
            table = DefaultTable(tag)
            table.data = body
            fb.font[tag] = table

    return build_font("Cbdt Huge", shapes, bitmap=bitmap, letters="big")


def sbix_huge_font():
    """sbix: strikes of 40 and 8,000 ppem whose glyph "big" is an 8,000 x
    8,000 PNG in both: asked for 41 ppem or more, the 8,000 strike serves
    (drawn far smaller than it is); for 40 or less, the 40 strike (drawn
    larger than 8,000 pixels)."""
    shapes = [("big", FALLBACK)]
    image = png_one_bit(8000, 8000)

    def bitmap(fb):
        table = newTable("sbix")
        table.version, table.flags = 1, 1
        for ppem in (40, 8000):
            strike = SbixStrike(ppem=ppem, resolution=72)
            strike.glyphs["big"] = SbixGlyph(glyphName="big", graphicType="png ", originOffsetX=0,
                                             originOffsetY=0, imageData=image)
            table.strikes[ppem] = strike
        fb.font["sbix"] = table

    return build_font("Sbix Huge", shapes, bitmap=bitmap, letters="big")


def png_bytes(width, height, rgba):
    """A PNG of one colour: RGBA, 8 bits, no filtering."""
    raw = b"".join(b"\0" + bytes(rgba) * width for _ in range(height))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def sbix_font():
    shapes = [("png", FALLBACK), ("dupe", FALLBACK), ("jpeg", FALLBACK), ("huge", FALLBACK),
              ("broken", FALLBACK)]

    def bitmap(fb):
        table = newTable("sbix")
        table.version, table.flags = 1, 1
        for ppem, colour in ((20, (255, 0, 0, 255)), (40, (0, 0, 255, 255))):
            strike = SbixStrike(ppem=ppem, resolution=72)
            # A ppem x ppem square, its bottom edge 4 pixels below the baseline.
            strike.glyphs["png"] = SbixGlyph(glyphName="png", graphicType="png ",
                                             originOffsetX=0, originOffsetY=-4,
                                             imageData=png_bytes(ppem, ppem, colour))
            strike.glyphs["dupe"] = SbixGlyph(glyphName="dupe", graphicType="dupe",
                                              imageData=struct.pack(">H", 1))
            strike.glyphs["jpeg"] = SbixGlyph(glyphName="jpeg", graphicType="jpg ",
                                              imageData=b"\xff\xd8\xff\xe0 not a real jpeg")
            # Declares 100000 x 100000 pixels in a few bytes.
            bomb = bytearray(png_bytes(1, 1, colour))
            bomb[16:24] = struct.pack(">II", 100000, 100000)
            strike.glyphs["huge"] = SbixGlyph(glyphName="huge", graphicType="png ",
                                              imageData=bytes(bomb))
            strike.glyphs["broken"] = SbixGlyph(glyphName="broken", graphicType="png ",
                                                imageData=png_bytes(4, 4, colour)[:40])
            table.strikes[ppem] = strike
        fb.font["sbix"] = table

    return build_font("Sbix Test", shapes, bitmap=bitmap)


def main():
    os.makedirs(OUT, exist_ok=True)
    for path in (composite_font(), paints_font(), v0_font(), sbix_font(), sweep_fan_font(),
                 cbdt_huge_font(), sbix_huge_font()):
        print(path, os.path.getsize(path))


if __name__ == "__main__":
    main()
