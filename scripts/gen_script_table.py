#!/usr/bin/python3
"""Writes glyphbase/model/script_table.inc: the 24 writing scripts in bit order
(key, label, coverage characters, sample sentence) and their coverage code
points. A script's bit number is its row index and is stored in the library,
so rows are only ever appended.

Run from the repository root: /usr/bin/python3 scripts/gen_script_table.py
"""

import os
import sys

# (bit, key, label, number of coverage characters, coverage code points)
ROWS = [
    (0, "latin", "Latin", 52,
     "U+0041–U+005A, U+0061–U+007A"),
    (1, "latin-ext", "Latin Extended", 56,
     "U+0100–U+0107, U+010C–U+010F, U+0112, U+0113, U+0118–U+011B, U+011E, U+011F, U+012A, U+012B, U+0141–U+0144, U+0147, U+0148, U+014C, U+014D, U+0150, U+0151, U+0158–U+015B, U+015E–U+0165, U+016A, U+016B, U+016E–U+0171, U+0179–U+017E"),
    (2, "vietnamese", "Vietnamese", 90,
     "U+1EA0–U+1EF9"),
    (3, "greek", "Greek", 48,
     "U+0391–U+03A1, U+03A3–U+03A9, U+03B1–U+03C1, U+03C3–U+03C9"),
    (4, "cyrillic", "Cyrillic", 64,
     "U+0410–U+044F"),
    (5, "devanagari", "Devanagari", 52,
     "U+0905–U+090A, U+090F, U+0910, U+0913–U+0918, U+091A–U+091D, U+091F–U+0928, U+092A–U+0930, U+0932, U+0935–U+0939, U+094D, U+093E–U+0942, U+0947, U+0948, U+094B, U+094C, U+0902"),
    (6, "bengali", "Bengali", 41,
     "U+0985–U+098A, U+098F, U+0990, U+0993–U+0998, U+099A–U+099D, U+099F–U+09A8, U+09AA–U+09B0, U+09B2, U+09B6–U+09B9, U+09CD"),
    (7, "gujarati", "Gujarati", 42,
     "U+0A85–U+0A8A, U+0A8F, U+0A90, U+0A93–U+0A98, U+0A9A–U+0A9D, U+0A9F–U+0AA8, U+0AAA–U+0AB0, U+0AB2, U+0AB5–U+0AB9, U+0ACD"),
    (8, "gurmukhi", "Gurmukhi", 40,
     "U+0A05–U+0A0A, U+0A0F, U+0A10, U+0A13–U+0A18, U+0A1A–U+0A1D, U+0A1F–U+0A28, U+0A2A–U+0A30, U+0A32, U+0A35, U+0A38, U+0A39, U+0A4D"),
    (9, "tamil", "Tamil", 31,
     "U+0B85–U+0B8A, U+0B8E–U+0B90, U+0B92–U+0B95, U+0B99, U+0B9A, U+0B9E, U+0B9F, U+0BA3, U+0BA4, U+0BA8, U+0BAA, U+0BAE–U+0BB0, U+0BB2, U+0BB5, U+0BB4, U+0BB3, U+0BB1, U+0BA9, U+0BCD"),
    (10, "telugu", "Telugu", 44,
     "U+0C05–U+0C0A, U+0C0E–U+0C10, U+0C12–U+0C18, U+0C1A–U+0C1D, U+0C1F–U+0C28, U+0C2A–U+0C30, U+0C32, U+0C35–U+0C39, U+0C4D"),
    (11, "kannada", "Kannada", 44,
     "U+0C85–U+0C8A, U+0C8E–U+0C90, U+0C92–U+0C98, U+0C9A–U+0C9D, U+0C9F–U+0CA8, U+0CAA–U+0CB0, U+0CB2, U+0CB5–U+0CB9, U+0CCD"),
    (12, "malayalam", "Malayalam", 44,
     "U+0D05–U+0D0A, U+0D0E–U+0D10, U+0D12–U+0D18, U+0D1A–U+0D1D, U+0D1F–U+0D28, U+0D2A–U+0D30, U+0D32, U+0D35–U+0D39, U+0D4D"),
    (13, "arabic", "Arabic", 28,
     "U+0627, U+0628, U+062A–U+063A, U+0641–U+0648, U+064A"),
    (14, "hebrew", "Hebrew", 22,
     "U+05D0–U+05D9, U+05DB, U+05DC, U+05DE, U+05E0–U+05E2, U+05E4, U+05E6–U+05EA"),
    (15, "thai", "Thai", 41,
     "U+0E01, U+0E02, U+0E04, U+0E07–U+0E23, U+0E25, U+0E27–U+0E2E"),
    (16, "japanese", "Japanese", 23,
     "U+3042, U+3044, U+3046, U+3048, U+304A, U+304B, U+304D, U+304F, U+3051, U+3053, U+30A2, U+30A4, U+30A6, U+30A8, U+30AA, U+30AB, U+30AD, U+30AF, U+30B1, U+30B3, U+65E5, U+672C, U+8A9E"),
    (17, "chinese", "Chinese", 30,
     "U+7684, U+4E00, U+662F, U+4E0D, U+4E86, U+4EBA, U+6211, U+5728, U+6709, U+4ED6, U+8FD9, U+4E2D, U+5927, U+6765, U+4E0A, U+56FD, U+4E2A, U+5230, U+8BF4, U+4EEC, U+4E3A, U+5B50, U+548C, U+4F60, U+5730, U+51FA, U+9053, U+4E5F, U+65F6, U+5E74"),
    (18, "korean", "Korean", 16,
     "U+AC00, U+B098, U+B2E4, U+B77C, U+B9C8, U+BC14, U+C0AC, U+C544, U+C790, U+CC28, U+CE74, U+D0C0, U+D30C, U+D558, U+D55C, U+AE00"),
    (19, "armenian", "Armenian", 38,
     "U+0531–U+0556"),
    (20, "georgian", "Georgian", 33,
     "U+10D0–U+10F0"),
    (21, "ethiopic", "Ethiopic", 34,
     "U+1200, U+1208, U+1210, U+1218, U+1220, U+1228, U+1230, U+1238, U+1240, U+1260, U+1268, U+1270, U+1278, U+1280, U+1290, U+1298, U+12A0, U+12A8, U+12B8, U+12C8, U+12D0, U+12D8, U+12E0, U+12E8, U+12F0, U+1300, U+1308, U+1320, U+1328, U+1330, U+1338, U+1340, U+1348, U+1350"),
    (22, "sinhala", "Sinhala", 48,
     "U+0D85–U+0D8C, U+0D91, U+0D92, U+0D94, U+0D95, U+0D9A–U+0D9E, U+0DA0–U+0DA4, U+0DA7–U+0DAB, U+0DAD–U+0DB1, U+0DB4–U+0DB8, U+0DBA, U+0DBB, U+0DBD, U+0DC0–U+0DC6, U+0DCA"),
    (23, "odia", "Odia", 41,
     "U+0B05–U+0B0A, U+0B0F, U+0B10, U+0B13–U+0B18, U+0B1A–U+0B1D, U+0B1F–U+0B28, U+0B2A–U+0B30, U+0B32, U+0B36–U+0B39, U+0B4D"),
]

# Sample sentences, by bit.
SAMPLES = [
    "The quick brown fox jumps over the lazy dog",
    "Zażółć gęślą jaźń · Příliš žluťoučký kůň",
    "Tiếng Việt có dấu đẹp",
    "Ξεσκεπάζω την ψυχοφθόρα βδελυγμία",
    "Съешь же ещё этих мягких французских булок",
    "ऋषियों को सताने वाले दुष्ट राक्षसों के राजा रावण का सर्वनाश करने वाले",
    "আমি বাংলায় গান গাই",
    "ગુજરાતી ભાષા સુંદર છે",
    "ਪੰਜਾਬੀ ਭਾਸ਼ਾ",
    "யாமறிந்த மொழிகளிலே தமிழ்மொழி போல்",
    "తెలుగు భాష తీయనైనది",
    "ಕನ್ನಡ ಭಾಷೆ ಸುಂದರವಾಗಿದೆ",
    "മലയാളം മനോഹരമായ ഭാഷ",
    "نص حكيم له سر قاطع وذو شأن عظيم",
    "דג סקרן שט בים מאוכזב ולפתע מצא חברה",
    "เป็นมนุษย์สุดประเสริฐเลิศคุณค่า",
    "いろはにほへと ちりぬるを 日本語",
    "天地玄黄 宇宙洪荒 日月盈昃",
    "다람쥐 헌 쳇바퀴에 타고파",
    "Բարեւ աշխարհ",
    "ქართული ენა",
    "ሰላም ልዑል",
    "සිංහල භාෂාව",
    "ଓଡ଼ିଆ ଭାଷା",
]

OUT = os.path.join("glyphbase", "model", "script_table.inc")


def code_points(spec):
    points = []
    for part in spec.split(","):
        part = part.strip()
        if "\u2013" in part:
            first, last = part.split("\u2013")
            points.extend(range(int(first[2:], 16), int(last[2:], 16) + 1))
        else:
            points.append(int(part[2:], 16))
    return points


def c_string(text):
    """A C++ narrow string literal holding the UTF-8 bytes of `text`."""
    out = []
    escaped = False
    for byte in text.encode("utf-8"):
        ch = chr(byte)
        if byte >= 0x80 or ch in "\\\"":
            out.append("\\x%02X" % byte if byte >= 0x80 else "\\" + ch)
            escaped = byte >= 0x80
        else:
            if escaped and ch in "0123456789abcdefABCDEF":
                out.append('" "')  # end the literal so the hex escape ends here
            out.append(ch)
            escaped = False
    return '"' + "".join(out) + '"'


def main():
    if len(ROWS) != 24 or len(SAMPLES) != 24:
        sys.exit("expected 24 rows")
    lines = [
        "// Generated by scripts/gen_script_table.py; do not edit by hand.",
        "// Included by script_table.cc inside namespace glyphbase.",
        "",
        "namespace {",
        "",
    ]
    for bit, key, _label, count, spec in ROWS:
        points = code_points(spec)
        if len(points) != count:
            sys.exit("%s: %d code points, expected %d" % (key, len(points), count))
        lines.append("constexpr char32_t kCoverage%d[] = {  // %s" % (bit, key))
        for i in range(0, len(points), 8):
            lines.append("    " + ", ".join("0x%04X" % p for p in points[i:i + 8]) + ",")
        lines.append("};")
    lines += ["", "constexpr std::array<std::span<const char32_t>, kScriptCount> kCoveragePoints = {{"]
    lines += ["    kCoverage%d," % bit for bit, *_ in ROWS]
    lines += ["}};", "", "}  // namespace", ""]
    lines.append("const std::array<ScriptInfo, kScriptCount> ScriptTable = {{")
    for (bit, key, label, _count, spec), sample in zip(ROWS, SAMPLES):
        coverage = "".join(chr(p) for p in code_points(spec))
        lines.append("    {%s, %s," % (c_string(key), c_string(label)))
        lines.append("     %s," % c_string(coverage))
        lines.append("     %s," % c_string(sample))
        lines.append("     %d}," % bit)
    lines.append("}};")
    with open(OUT, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
