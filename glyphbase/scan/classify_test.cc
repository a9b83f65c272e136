/*
 * Checks the classifier from its parts up to whole fonts. The name splitting and word matchers are
 * tested first on their own, then the ordered rules run through check_rules with a fixed verdict
 * in place of real outlines, and finally font files and a built font go through the overload that
 * measures outlines. The rule tables also count requests for the verdict, so they verify where in
 * the order a face was settled as well as its category.
 */
#include "glyphbase/scan/classify.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "glyphbase/scan/face_metadata.h"
#include "tests/support/file_bytes.h"
#include "tests/support/sfnt_builder.h"

namespace glyphbase {
namespace {

// The separator is added once out has content, so an empty piece in the middle shows as "||", but
// empty pieces at the very start leave no trace.
std::string join(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : "|") + w;
  return out;
}

TEST(ClassifyTest, DerivedNameForms) {
  struct Case {
    const char* family;
    const char* style;
    const char* words;  // joined with '|'
    const char* text;
  };
  // The words and text columns differ on purpose: text keeps punctuation and ignores case changes,
  // while words drop the one and split at the other. "Type2Go" splits after the digit, since a
  // capital following a digit starts a word, yet "type2" stays whole because a digit never starts
  // one. The last row has an empty style, so its text ends in the joining space while its words
  // gain nothing.
  const Case cases[] = {
      {"BrightSans", "Bold", "bright|sans|bold", "brightsans bold"},
      {"XYZPlexSans", "Regular", "xyzplex|sans|regular", "xyzplexsans regular"},
      {"Type2Go", "Regular", "type2|go|regular", "type2go regular"},
      {"Acme MDL2 Assets", "Regular", "acme|mdl2|assets|regular", "acme mdl2 assets regular"},
      {"(Unnamed)", "Regular", "unnamed|regular", "(unnamed) regular"},
      {"Noto_Sans-CJK", "Bold Italic", "noto|sans|cjk|bold|italic", "noto_sans-cjk bold italic"},
      {"ΣΟΦΙΑ Sans", "Κανονικά", "σοφια|sans|κανονικά", "σοφια sans κανονικά"},
      {"İzmirSans", "Ⅻ", "i\u0307zmir|sans|ⅻ",
       "i\u0307zmirsans ⅻ"},  // Nl numbers are word characters
      {"a1B2c", "", "a1|b2c", "a1b2c "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(join(name_words(c.family, c.style)), c.words) << c.family;
    EXPECT_EQ(name_text(c.family, c.style), c.text) << c.family;
  }
  std::vector<std::string> tokens;
  // The two spaces enclose an empty token, which name_tokens keeps. The views point into a string
  // literal and so stay valid; they are copied because join takes strings.
  for (std::string_view t : name_tokens("ocr-b  sans")) tokens.emplace_back(t);
  EXPECT_EQ(join(tokens), "ocr|b||sans");
}

TEST(ClassifyTest, WordMatchers) {
  constexpr std::string_view kType[] = {"type"};
  constexpr std::string_view kMdl2[] = {"mdl2"};
  constexpr std::string_view kSans[] = {"sans"};
  constexpr std::string_view kScript[] = {"script"};
  struct Case {
    const char* words;  // space-separated
    // A span over one of the arrays above, which must stay alive while the cases are used.
    Keywords keywords;
    bool equals;
    bool starts_or_ends;
  };
  // The two expected columns separate equality from stem matching. "atype22" trims to "atype",
  // which ends with "type" without being equal to it. "mdl23" fails both: the keyword ends in a
  // digit, so equality needs the whole word, and the trimmed "mdl" is too short for the stem test.
  const Case cases[] = {
      {"type2", kType, true, true},
      {"type", kType, true, true},
      {"types", kType, false, true},
      {"atype22", kType, false, true},
      {"mdl2", kMdl2, true, false},  // "mdl" is shorter than the keyword
      {"mdl23", kMdl2, false, false},
      {"mdl", kMdl2, false, false},
      {"sansita", kSans, false, true},
      {"plexsans3", kSans, false, true},
      {"sans3x", kSans, false, true},  // starts with the keyword
      {"san2", kSans, false, false},
      {"manuscript", kScript, false, true},
      {"scripto script", kScript, true, true},
      {"", kSans, false, false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words;
    std::string all = c.words;
    // Splits at single spaces. An empty string never enters the loop, so the last case passes an
    // empty word list instead of a list with one empty word.
    for (size_t start = 0, end; start < all.size(); start = end + 1) {
      end = all.find(' ', start);
      // Without this, the step end + 1 would wrap from npos to 0 and the loop would start over
      // without end.
      if (end == std::string::npos) end = all.size();
      words.push_back(all.substr(start, end - start));
    }
    EXPECT_EQ(any_word_equals(words, c.keywords), c.equals) << c.words;
    EXPECT_EQ(any_word_starts_or_ends_with(words, c.keywords), c.starts_or_ends) << c.words;
  }

  struct HandCase {
    std::vector<std::string> words;
    bool hand;
  };
  // "hand" alone is refused because the word must be longer than 4 bytes; the rules catch it
  // earlier as a whole script word. "shand" has 5 bytes and neither excluded ending, so it passes.
  // The two-word case proves that the search goes past the first word.
  const HandCase hands[] = {
      {{"freehand"}, true}, {{"hand"}, false},  {{"jharkhand"}, false},    {{"chand"}, false},
      {{"shand"}, true},    {{"hand2"}, false}, {{"bold", "xhand"}, true},
  };
  // The message reads the first word, so each case needs at least one.
  for (const HandCase& c : hands) EXPECT_EQ(has_hand_word(c.words), c.hand) << c.words[0];

  struct LetterCase {
    const char* text;
    bool letter;
  };
  // U+3000 is white space outside ASCII, so it is skipped like the space and tab. "3 Acme" is
  // false because the first character after white space decides and later letters are not looked
  // at.
  const LetterCase letters[] = {
      {"Acme", true},    {"  \tAcme", true},   {"\u3000Éclat", true}, {"日本", true},
      {"3 Acme", false}, {"(Unnamed)", false}, {"", false},           {"   ", false},
  };
  for (const LetterCase& c : letters) EXPECT_EQ(starts_with_letter(c.text), c.letter) << c.text;
}

// One classification with a verdict that counts how often it is asked.
struct RuleCase {
  // Shown when a check fails; it has no part in the classification.
  const char* name;
  const char* family;
  const char* style;
  bool mono;
  uint64_t scripts;
  ClassifyExtras extras;
  // What the cell returns if a rule asks. In cases with asked at 0 it has no influence, and
  // several of them give a verdict that contradicts the expected category to make that visible.
  OutlineVerdict verdict;
  // The numeric category: 0 unclassified, 1 serif, 2 sans serif, 3 slab, 4 script, 5 display, 6
  // monospace, 7 symbol.
  uint8_t category;
  // Either 0 or 1, because the cell keeps its first verdict. 0 means that a rule settled the face
  // without its outlines.
  int asked;
};

// Runs each case with a fresh cell and counter, so no verdict carries over from one case to the
// next.
void check_rules(const std::vector<RuleCase>& cases) {
  for (const RuleCase& c : cases) {
    int asked = 0;
    // The lambda refers to asked and c, both of which outlive the cell within this iteration.
    VerdictCell cell([&] {
      ++asked;
      return c.verdict;
    });
    ClassifyInput input{c.family, c.style, c.mono, c.scripts, c.extras};
    // Both sides become int so that a failure prints numbers; a uint8_t would be printed as a
    // character.
    EXPECT_EQ(int{classify_face(input, cell)}, int{c.category}) << c.name;
    // Read after classify_face has run, since the cell calls the lambda during that call.
    EXPECT_EQ(asked, c.asked) << c.name;
  }
}

// The rules compare scripts with zero and nothing else, so any non-zero value would serve here.
constexpr uint64_t kLatin = 1;
// With every field at zero, none of the table rules applies and the names and outlines decide.
constexpr ClassifyExtras kNoExtras{};
constexpr ClassifyExtras kBitmapColour{.has_cbdt_or_sbix = true};
// Fields left out of the braces keep their zero defaults, so each case exercises the IBM class
// alone.
constexpr ClassifyExtras ibm(uint8_t c) { return {.ibm_class = c}; }
// The default serif style 0 lies outside both ranges that the rules test, so it gives no hint.
constexpr ClassifyExtras panose(uint8_t family, uint8_t serif = 0) {
  return {.panose_family = family, .panose_serif = serif};
}

TEST(ClassifyTest, NameAndTableRules) {
  // Many cases meet two rules and pin which comes first. "Acme Sans Symbols" is 7 because the
  // symbol search precedes the sans words, and "Roboto Slab" with IBM class 8 is 3 because its
  // name is read before the class. "Acme MDL2" and "Acme MDL" differ by one digit: the first
  // matches the whole keyword, the second matches nothing and falls through to the outlines, hence
  // asked at 1.
  check_rules({
      {"colour bitmaps", "Acme Serif", "Regular", false, kLatin, kBitmapColour, kPlainStems, 7, 0},
      {"symbol word inside a word", "Acme Barcode39", "Regular", false, kLatin, kNoExtras,
       kPlainStems, 7, 0},
      {"symbol before sans", "Acme Sans Symbols", "Regular", false, kLatin, kNoExtras, kPlainStems,
       7, 0},
      {"emoji", "Noto Color Emoji", "Regular", false, 0, kNoExtras, kPlainStems, 7, 0},
      {"icon-font words", "Acme MDL2 Assets", "Regular", false, kLatin, kNoExtras, kPlainStems, 7,
       0},
      {"mdl2 alone", "Acme MDL2", "Regular", false, kLatin, kNoExtras, kPlainStems, 7, 0},
      {"mdl without digit", "Acme MDL", "Regular", false, kLatin, kNoExtras, kInconclusive, 0, 1},
      {"mono token", "Acme Mono", "Regular", false, kLatin, kNoExtras, kPlainStems, 6, 0},
      {"ocr token", "OCR-B", "Regular", false, kLatin, kNoExtras, kPlainStems, 6, 0},
      {"monoline is no mono token", "Monoline Script", "Regular", false, kLatin, kNoExtras,
       kPlainStems, 4, 0},
      {"courier", "CourierPrime", "Regular", false, kLatin, kNoExtras, kPlainStems, 6, 0},
      {"typewriter", "Olde Typewriters", "Regular", false, kLatin, kNoExtras, kPlainStems, 6, 0},
      {"fixed pitch without scripts", "Acme", "Regular", true, 0, kNoExtras, kPlainStems, 7, 0},
      {"fixed pitch", "Acme", "Regular", true, kLatin, kNoExtras, kPlainStems, 6, 0},
      {"fixed pitch, ornamental class", "Acme", "Regular", true, kLatin, ibm(9), kPlainStems, 5, 0},
      {"fixed pitch, symbolic class", "Acme", "Regular", true, kLatin, ibm(12), kPlainStems, 7, 0},
      {"fixed pitch, decorative panose", "Acme", "Regular", true, kLatin, panose(4), kPlainStems, 5,
       0},
      {"fixed pitch, symbol panose", "Acme", "Regular", true, kLatin, panose(5), kPlainStems, 7, 0},
      {"blackletter", "UnifrakturMaguntia", "Book", false, kLatin, kNoExtras, kPlainStems, 5, 0},
      {"sans word", "BrightSans", "Bold", false, kLatin, kNoExtras, kSerifedStems, 2, 0},
      {"sans word with digits", "Grotesque2", "Bold", false, kLatin, kNoExtras, kSerifedStems, 2,
       0},
      {"sans before slab", "Acme Slab Sans", "Regular", false, kLatin, kNoExtras, kPlainStems, 2,
       0},
      {"slab word", "Roboto Slab", "Regular", false, kLatin, ibm(8), kPlainStems, 3, 0},
      {"script word", "Dancing Script", "Regular", false, kLatin, kNoExtras, kPlainStems, 4, 0},
      {"hand word", "Acme Hand", "Regular", false, kLatin, kNoExtras, kPlainStems, 4, 0},
      {"sans compound", "Acme Saneserif", "Regular", false, kLatin, kNoExtras, kPlainStems, 2, 0},
      {"starts with sans", "Sansita", "Regular", false, kLatin, kNoExtras, kSerifedStems, 2, 0},
      {"ends with gothic", "Neogothic", "Regular", false, kLatin, kNoExtras, kSerifedStems, 2, 0},
      {"starts with slab", "Slabo", "Regular", false, kLatin, kNoExtras, kPlainStems, 3, 0},
      {"ends with script", "Manuscript", "Regular", false, kLatin, kNoExtras, kPlainStems, 4, 0},
      {"nameless face", "(Unnamed)", "Regular", false, kLatin, kNoExtras, kPlainStems, 0, 1},
  });
}

TEST(ClassifyTest, Os2Rules) {
  // Sets two fields that point to different categories, script and symbol, to pin that the IBM
  // class is read before PANOSE family 5.
  constexpr ClassifyExtras kScriptClassSymbolPanose{.ibm_class = 10, .panose_family = 5};
  // "Acme Regular" matches no keyword, so the table bytes decide. The same hint is paired with
  // different verdicts: class 5 hints slab and stays 3 with serifed stems, while class 8 hints
  // sans serif and becomes 1. The PANOSE styles 2, 10, 11 and 15 are the ends of the two accepted
  // ranges, and 1 and 16 lie just outside them. Cases marked "goes on" have their result from a
  // later rule, such as the word "serif" or the absence of scripts.
  check_rules({
      {"hand-written panose", "Acme", "Regular", false, kLatin, panose(3), kPlainStems, 4, 0},
      {"decorative panose", "Acme", "Regular", false, kLatin, panose(4), kPlainStems, 5, 0},
      {"serif class, serifed", "Acme", "Regular", false, kLatin, ibm(1), kSerifedStems, 1, 1},
      {"serif class, plain", "Acme", "Regular", false, kLatin, ibm(7), kPlainStems, 2, 1},
      {"serif class, irregular", "Acme", "Regular", false, kLatin, ibm(2), kIrregularStems, 0, 1},
      {"serif class, angular", "Acme", "Regular", false, kLatin, ibm(4), kAngularOutlines, 5, 1},
      {"serif class, unmeasured", "Acme", "Regular", false, kLatin, ibm(3), kNotMeasured, 1, 1},
      {"slab class, serifed", "Acme", "Regular", false, kLatin, ibm(5), kSerifedStems, 3, 1},
      {"slab class, inconclusive", "Acme", "Regular", false, kLatin, ibm(5), kInconclusive, 3, 1},
      {"sans class, serifed", "Acme", "Regular", false, kLatin, ibm(8), kSerifedStems, 1, 1},
      {"sans class, inconclusive", "Acme", "Regular", false, kLatin, ibm(8), kInconclusive, 2, 1},
      {"ornamental class", "Acme", "Regular", false, kLatin, ibm(9), kPlainStems, 5, 0},
      {"script class", "Acme", "Regular", false, kLatin, ibm(10), kPlainStems, 4, 0},
      {"symbolic class", "Acme", "Regular", false, kLatin, ibm(12), kPlainStems, 7, 0},
      {"class 6 goes on", "Acme", "Regular", false, kLatin, ibm(6), kSerifedStems, 1, 1},
      {"class 11 goes on", "Acme Serif", "Regular", false, kLatin, ibm(11), kPlainStems, 1, 0},
      {"class 13 goes on", "Acme", "Regular", false, 0, ibm(13), kPlainStems, 7, 0},
      {"text panose, sans style 11", "Acme", "Regular", false, kLatin, panose(2, 11), kSerifedStems,
       1, 1},
      {"text panose, sans style 15", "Acme", "Regular", false, kLatin, panose(2, 15), kInconclusive,
       2, 1},
      {"text panose, serif style 2", "Acme", "Regular", false, kLatin, panose(2, 2), kInconclusive,
       1, 1},
      {"text panose, serif style 10", "Acme", "Regular", false, kLatin, panose(2, 10), kPlainStems,
       2, 1},
      {"text panose, style 16 goes on", "Acme", "Regular", false, kLatin, panose(2, 16),
       kIrregularStems, 0, 1},
      {"text panose, style 1 goes on", "Acme Serif", "Regular", false, kLatin, panose(2, 1),
       kPlainStems, 1, 0},
      {"class before panose", "Acme", "Regular", false, kLatin, kScriptClassSymbolPanose,
       kPlainStems, 4, 0},
      {"symbol panose", "Acme", "Regular", false, kLatin, panose(5), kPlainStems, 7, 0},
  });
}

TEST(ClassifyTest, LateRules) {
  // Covers the rules behind the table bytes. "Acme Serif" appears twice: without a class the word
  // makes it 1 and the outlines are not asked, but class 8 is read earlier and plain stems make it
  // 2. "Jharkhand" fails the hand rule, so its plain stems give 2. "Acme Titling2" still counts as
  // a display word because trailing digits are trimmed, and it is reached only because the verdict
  // decides nothing.
  check_rules({
      {"serif word", "Acme Serif", "Regular", false, kLatin, kNoExtras, kPlainStems, 1, 0},
      {"sans class before serif word", "Acme Serif", "Regular", false, kLatin, ibm(8), kPlainStems,
       2, 1},
      {"icon word", "Acme Icons", "Regular", false, kLatin, kNoExtras, kPlainStems, 7, 0},
      {"hand word", "Freehand", "Regular", false, kLatin, kNoExtras, kPlainStems, 4, 0},
      {"no hand word", "Jharkhand", "Regular", false, kLatin, kNoExtras, kPlainStems, 2, 1},
      {"no scripts", "Acme", "Regular", false, 0, kNoExtras, kPlainStems, 7, 0},
      {"plain stems", "Acme", "Regular", false, kLatin, kNoExtras, kPlainStems, 2, 1},
      {"plain stems, leading space", "  Acme", "Regular", false, kLatin, kNoExtras, kPlainStems, 2,
       1},
      {"plain stems, digit first", "3 Acme", "Regular", false, kLatin, kNoExtras, kPlainStems, 0,
       1},
      {"serifed stems", "Éclat", "Regular", false, kLatin, kNoExtras, kSerifedStems, 1, 1},
      {"serifed stems, punctuation first", "(Unnamed)", "Regular", false, kLatin, kNoExtras,
       kSerifedStems, 0, 1},
      {"angular", "Acme", "Regular", false, kLatin, kNoExtras, kAngularOutlines, 5, 1},
      {"irregular display", "Acme Display", "Regular", false, kLatin, kNoExtras, kIrregularStems, 5,
       1},
      {"inconclusive poster", "Acme", "Poster", false, kLatin, kNoExtras, kInconclusive, 5, 1},
      {"unmeasured titling", "Acme Titling2", "Regular", false, kLatin, kNoExtras, kNotMeasured, 5,
       1},
      {"inconclusive", "Acme", "Regular", false, kLatin, kNoExtras, kInconclusive, 0, 1},
      {"unmeasured", "Acme", "Regular", false, kLatin, kNoExtras, kNotMeasured, 0, 1},
  });
}

// Debian's font packages, installed by scripts/install-deps; the inputs come
// from the metadata extraction as a scan reads them.
TEST(ClassifyTest, RealFonts) {
  struct Case {
    const char* path;
    uint8_t category;
  };
  const Case cases[] = {
      {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", kSansSerif},
      {"/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", kSerif},
      {"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", kMonospace},
      {"/usr/share/fonts/opentype/urw-base35/NimbusMonoPS-Regular.otf", kMonospace},
      {"/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf", kSymbol},
      // No keyword in these names: the OS/2 bytes and the outlines decide.
      {"/usr/share/fonts/opentype/urw-base35/C059-Roman.otf", kSerif},
      {"/usr/share/fonts/opentype/urw-base35/P052-Roman.otf", kSerif},
      {"/usr/share/fonts/opentype/cantarell/Cantarell-Regular.otf", kSansSerif},
      {"/usr/share/fonts/opentype/inter/Inter-Regular.otf", kSansSerif},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = read_file_bytes(c.path);
    Result<SfntFace> face = SfntFace::open(bytes, 0);
    // A face that does not open ends the whole test here, since the lines below dereference it;
    // the remaining paths are then not tried.
    ASSERT_TRUE(face) << c.path << ": " << face.message();
    FaceInfo info = extract_face_info(*face, 0);
    Os2Raw os2 = read_os2_raw(*face);
    // The shift keeps the high byte of sFamilyClass, which holds the class, and drops the
    // subclass: 0x0805 becomes 8.
    ClassifyExtras extras{face->has_cbdt() || face->has_sbix(),
                          static_cast<uint8_t>(os2.sFamilyClass >> 8), os2.bFamilyType,
                          os2.bSerifStyle};
    // This overload opens the real outlines when a rule needs them, so the result also depends on
    // the outline heuristics.
    EXPECT_EQ(int{classify_face(info, extras, *face)}, int{c.category}) << c.path;
  }
}

TEST(ClassifyTest, FaceWithoutOutlinesIsNotMeasured) {
  // The last rule is reached by a font with no glyph outlines: they are "not
  // measured", so the face stays unclassified.
  Bytes font = SfntBuilder::minimal().build();
  Result<SfntFace> face = SfntFace::open(font, 0);
  ASSERT_TRUE(face) << face.message();
  FaceInfo info;
  info.family = "Acme";
  info.style = "Regular";
  // Must be non-zero: a face without scripts is returned as a symbol face before its outlines are
  // asked for.
  info.scripts = kLatin;
  // The empty extras give no table hint and "Acme Regular" has no keyword, so control reaches the
  // verdict. It is not measured, and without a display word the face remains unclassified.
  EXPECT_EQ(classify_face(info, ClassifyExtras{}, *face), kUnclassified);
}

}  // namespace
}  // namespace glyphbase
