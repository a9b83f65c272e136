// The category of a face (serif, sans serif, slab, script, display,
// monospace, symbol or unclassified): ordered rules over its table presence,
// its names, its fixed-pitch flag, its OS/2 PANOSE and IBM family-class bytes
// and, when nothing else decides, the verdict on its glyph outlines.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "glyphbase/model/face_info.h"
#include "glyphbase/scan/outline_heuristics.h"

namespace glyphbase {

// What the classifier reads of a face beyond its FaceInfo record.
struct ClassifyExtras {
  bool has_cbdt_or_sbix = false;  // a CBDT or an sbix table is present
  uint8_t ibm_class = 0;          // high byte of OS/2 sFamilyClass; 0 when missing
  uint8_t panose_family = 0;      // OS/2 PANOSE bFamilyType; 0 when missing
  uint8_t panose_serif = 0;       // OS/2 PANOSE bSerifStyle; 0 when missing
};

// Every input of one classification. The texts are the final family and style
// (after their fallbacks), UTF-8; they must outlive the call.
struct ClassifyInput {
  std::string_view family;
  std::string_view style;
  bool mono = false;
  uint64_t scripts = 0;
  ClassifyExtras extras;
};

// The outline verdict of one face, computed on first use and at most once.
// Not thread-safe; one per classification.
class VerdictCell {
 public:
  explicit VerdictCell(std::function<OutlineVerdict()> compute) : compute_(std::move(compute)) {}
  OutlineVerdict get();

 private:
  std::function<OutlineVerdict()> compute_;
  uint8_t value_ = 255;  // 255: not yet computed
};

// The category of a parsed face from its record (final family and style,
// mono, scripts) and `extras`: the entry that the metadata extraction calls
// once per face. The outline verdict, when a rule needs it, comes from the
// face's outlines read with FreeType on the calling thread. Never fails;
// thread-safe.
uint8_t classify_face(const FaceInfo& info, const ClassifyExtras& extras, const SfntFace& face);

// The rules themselves, the verdict taken from `verdict` when a rule needs it.
uint8_t classify_face(const ClassifyInput& input, VerdictCell& verdict);

// The derived forms of "family style", for the rules and their tests.
// Lower-cased character by character with the full Unicode lower-case mapping
// of the root locale (no context such as a final sigma; the keywords are ASCII).
std::string name_text(std::string_view family, std::string_view style);
// Lower-case words: split at non-alphanumerics and before an upper-case
// letter that follows a lower-case letter or digit.
std::vector<std::string> name_words(std::string_view family, std::string_view style);
// Pieces of `text` between non-alphanumeric characters (empty pieces kept).
std::vector<std::string_view> name_tokens(std::string_view text);

using Keywords = std::span<const std::string_view>;

// Some word, less its trailing ASCII digits, equals some keyword; a keyword
// that ends in a digit is compared with the whole word.
bool any_word_equals(const std::vector<std::string>& words, Keywords keywords);
// Some word, less its trailing ASCII digits, is at least as long as some
// keyword and either the word starts with it or the trimmed word ends with it.
bool any_word_starts_or_ends_with(const std::vector<std::string>& words, Keywords keywords);
// Some word longer than 4 bytes ends in "hand" but not in "khand" or "chand".
bool has_hand_word(const std::vector<std::string>& words);
// The text, less leading white space, begins with an alphabetic character.
bool starts_with_letter(std::string_view text);

// The category of an outline verdict under a category hint.
uint8_t resolve_outline_hint(VerdictCell& verdict, uint8_t hint);

}  // namespace glyphbase
