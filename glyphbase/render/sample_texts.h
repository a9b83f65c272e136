// The compiled-in sample texts (English, UTF-8) that a preview tries when it
// shows a sample rather than the user's own text, and the phrase line: a
// short line of everyday phrases that a face draws completely, for fonts that
// lack part of the alphabet.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "glyphbase/render/shaping.h"

namespace glyphbase {

// The default line preview text; a sample equal to it byte for byte is
// treated specially by sample choice.
inline constexpr std::string_view DefaultPangram = "The quick brown fox jumps over the lazy dog";

// Tried in this order when the default pangram does not suit a face.
inline constexpr std::array<std::string_view, 5> AlternatePangrams = {
    "Sphinx of black quartz, judge my vow",
    "Pack my box with five dozen liquor jugs",
    "How vexingly quick daft zebras jump",
    "The five boxing wizards jump quickly",
    "Jackdaws love my big sphinx of quartz",
};

// The phrases of the phrase line, lower case, in this order.
inline constexpr std::array<std::string_view, 27> SamplePhrases = {
    "the sun and sea",
    "over the hills",
    "where morning light meets a quiet river",
    "gold in your hand",
    "we read old letters",
    "by the window",
    "late at night",
    "snow falls on stone roads",
    "home is near",
    "tea for two",
    "one day soon",
    "all is well",
    "hello world",
    "a good idea",
    "hand in hand",
    "red and blue",
    "all at sea",
    "home and dry",
    "one to one",
    "old gold",
    "a new hope",
    "salt and pepper",
    "time to dream",
    "sea air",
    "stars at dusk",
    "on and on",
    "go far",
};

// Words that mark an expert or special-purpose font in a lower-cased name.
inline constexpr std::array<std::string_view, 4> ExpertNameWords = {
    "expert", "ligature", "phonetic", "bookshelf symbol"};

// The lower-case alphabet without the letters with descenders (g j p q y).
inline constexpr std::string_view CoverageProbe = "abcdefhiklmnorstuvwxz";

inline constexpr std::string_view AlphabetSample = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// U+1F600 U+1F389 U+1F30F U+1F680 U+2764 U+FE0F U+1F44D U+1F3FD U+1F355
// U+1F3A8 U+1F308: the sample of colour fonts.
inline constexpr std::string_view EmojiSample =
    "\xF0\x9F\x98\x80\xF0\x9F\x8E\x89\xF0\x9F\x8C\x8F\xF0\x9F\x9A\x80\xE2\x9D\xA4\xEF\xB8\x8F"
    "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD\xF0\x9F\x8D\x95\xF0\x9F\x8E\xA8\xF0\x9F\x8C\x88";

// A phrase line of at least 12 bytes that the face draws without a missing
// glyph, or none. `placeholders` (those of the text being replaced) count as
// missing on top of the placeholders of the alphabet; the upper-case line is
// used only when `allow_upper` is true and the lower-case line is too short.
std::optional<std::string> phrase_sample(const ShapingFace& face, const PlaceholderSet& placeholders,
                                         bool allow_upper);

// The phrases (in upper case when `upper`) whose every character but U+0020
// the face can render, joined by `separator`, until the line is longer than
// 35 bytes; the lower-case line gets a capital first letter when the face can
// render it. Possibly empty.
std::string fallback_sample_line(const ShapingFace& face, const PlaceholderSet& placeholders,
                                 std::string_view separator, bool upper);

}  // namespace glyphbase
