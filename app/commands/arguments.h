// Reading a command's named arguments out of the JSON arguments object of an
// IPC call. Every command declares its arguments as a table of (key, kind);
// one reader walks that table in order, and the first argument that is
// missing or of the wrong kind refuses the whole call with a text naming the
// key and the command. Members the command does not declare are ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "glyphbase/db/filter.h"
#include "glyphbase/util/result.h"

namespace vellumtide {

// What an argument may hold. The kinds, in the order of ArgValue's
// alternatives:
//   kInteger       a JSON integer in the signed 64-bit range (no fraction or
//                  exponent, not null)
//   kText          a JSON string
//   kBoolean       true or false
//   kIntegerList   an array of integers as kInteger ([] accepted)
//   kTextList      an array of strings ([] accepted)
//   kOptionalText  a string; null or an absent key mean none
//   kFilter        the search filter (glyphbase/db/filter_json.h)
enum class ArgKind : uint8_t {
  kInteger,
  kText,
  kBoolean,
  kIntegerList,
  kTextList,
  kOptionalText,
  kFilter,
};

struct ArgSpec {
  std::string_view key;
  ArgKind kind;
};

using ArgValue =
    std::variant<int64_t, std::string, bool, std::vector<int64_t>, std::vector<std::string>,
                 std::optional<std::string>, glyphbase::Filter>;

// The values read for one call, in the order of the command's table. Each
// accessor takes the argument's position in that table; asking for another
// kind than the table declares is a programming error (it throws
// std::bad_variant_access).
class Arguments {
 public:
  explicit Arguments(std::vector<ArgValue> values) : values_(std::move(values)) {}

  int64_t integer(size_t i) const { return std::get<int64_t>(values_.at(i)); }
  const std::string& text(size_t i) const { return std::get<std::string>(values_.at(i)); }
  bool boolean(size_t i) const { return std::get<bool>(values_.at(i)); }
  const std::vector<int64_t>& integers(size_t i) const {
    return std::get<std::vector<int64_t>>(values_.at(i));
  }
  const std::vector<std::string>& texts(size_t i) const {
    return std::get<std::vector<std::string>>(values_.at(i));
  }
  const std::optional<std::string>& optional_text(size_t i) const {
    return std::get<std::optional<std::string>>(values_.at(i));
  }
  const glyphbase::Filter& filter(size_t i) const {
    return std::get<glyphbase::Filter>(values_.at(i));
  }
  size_t size() const { return values_.size(); }

 private:
  std::vector<ArgValue> values_;
};

// Reads `specs` in order from `args_json` (the call's arguments object; a
// repeated key keeps its later value). Returns the values, or the refusal of
// the first argument that fails:
//   "invalid args `KEY` for command `COMMAND`: command COMMAND missing required key KEY"
//   "invalid args `KEY` for command `COMMAND`: REASON"
// where REASON is the JSON reader's text ("invalid type: string \"5\",
// expected i64", "invalid value: integer `...`, expected i64", the filter
// reader's error, or the parser's syntax error when the arguments are not one
// JSON object). With no specs nothing is read and nothing can fail. Pure;
// thread-safe.
glyphbase::Result<Arguments> read_arguments(std::string_view command,
                                            std::span<const ArgSpec> specs,
                                            std::string_view args_json);

}  // namespace vellumtide
