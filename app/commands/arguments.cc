/*
 * Turns the JSON arguments text of a call into typed values, one per declared argument. The JSON
 * library first checks the whole text; only then does a small hand-written scan cut the top-level
 * object into keys and the source text of their values, which lets messages quote a number as it
 * was sent. Each declared key is looked up and its slice read by kind, and the first failure is
 * wrapped with the key and the command. The scan validates nothing itself, so it must not run
 * before that check.
 */
#include "app/commands/arguments.h"

#include <limits>
#include <map>
#include <nlohmann/json.hpp>

#include "glyphbase/db/filter_json.h"
#include "glyphbase/util/json_writer.h"

namespace vellumtide {
namespace {

using glyphbase::Error;
using glyphbase::Result;
using json = nlohmann::json;

// An ArgKind's number doubles as the index of its alternative in ArgValue. Both ends are pinned,
// so an entry inserted before kFilter in only one of the two lists stops the build.
static_assert(
    std::is_same_v<std::variant_alternative_t<size_t(ArgKind::kInteger), ArgValue>, int64_t>);
static_assert(std::is_same_v<std::variant_alternative_t<size_t(ArgKind::kFilter), ArgValue>,
                             glyphbase::Filter>);

// The parser's message without its "[json.exception.parse_error.101] " tag.
std::string parser_message(const std::exception& e) {
  std::string message = e.what();
  if (!message.empty() && message[0] == '[') {
    // The tag ends at the first "] ", which goes with it; a message without that shape is returned
    // unchanged.
    size_t end = message.find("] ");
    if (end != std::string::npos) message.erase(0, end + 2);
  }
  return message;
}

// --- Locating the members of a well-formed JSON text.

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

size_t skip_blanks(std::string_view text, size_t pos) {
  while (pos < text.size() && is_blank(text[pos])) ++pos;
  return pos;
}

// The end of the string literal opening at `pos`.
size_t skip_string(std::string_view text, size_t pos) {
  for (++pos; pos < text.size(); ++pos) {
    if (text[pos] == '\\') {
      ++pos;
    } else if (text[pos] == '"') {
      return pos + 1;
    }
  }
  return text.size();
}

// The end of the value starting at `pos`. The text is known to be valid JSON.
size_t skip_value(std::string_view text, size_t pos) {
  if (pos >= text.size()) return pos;
  if (text[pos] == '"') return skip_string(text, pos);
  if (text[pos] == '{' || text[pos] == '[') {
    // One counter serves both bracket kinds, because valid JSON closes them in the right order.
    size_t depth = 0;
    while (pos < text.size()) {
      char c = text[pos];
      // Strings are jumped whole so that brackets inside them do not count: in [1,{"a":"}"}] the
      // quoted brace leaves the depth at 2.
      if (c == '"') {
        pos = skip_string(text, pos);
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      if (c == '}' || c == ']') {
        if (--depth == 0) return pos + 1;
      }
      ++pos;
    }
    return pos;
  }
  // Numbers and literals have no closing mark; they run up to a blank, a comma or the bracket that
  // closes their container.
  while (pos < text.size() && !is_blank(text[pos]) && text[pos] != ',' && text[pos] != '}' &&
         text[pos] != ']') {
    ++pos;
  }
  return pos;
}

// The arguments object: key -> the source text of its value (the later of
// repeated keys), or the reason it cannot be read as an object.
using Members = std::map<std::string, std::string_view, std::less<>>;

// Declared ahead because split_members needs it to name a top level that is not an object.
std::string describe(const json& value, std::string_view source);

// The returned slices point into `text`, which must outlive them.
Result<Members> split_members(std::string_view text) {
  if (!json::accept(text)) {
    // accept() only says yes or no, so a refused text is parsed a second time to obtain the
    // exception's message.
    try {
      json ignored = json::parse(text);
    } catch (const json::exception& e) {
      return Error{parser_message(e)};
    }
    return Error{"invalid JSON"};
  }
  // The parser skips a leading byte-order mark; so does the scan below.
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark)
    text.remove_prefix(kByteOrderMark.size());
  size_t pos = skip_blanks(text, 0);
  // Indexing is in range here: an accepted text holds at least one value after its blanks.
  if (text[pos] != '{') {
    std::string_view source = text.substr(pos, skip_value(text, pos) - pos);
    return Error{"invalid type: " + describe(json::parse(source, nullptr, false), source) +
                 ", expected a map"};
  }
  Members members;
  pos = skip_blanks(text, pos + 1);
  // Only a quote can open a member, so the loop ends at the closing brace, at once for {}.
  while (pos < text.size() && text[pos] == '"') {
    size_t key_end = skip_string(text, pos);
    std::string key =
        json::parse(text.substr(pos, key_end - pos), nullptr, false).get<std::string>();
    pos = skip_blanks(text, key_end) + 1;  // past ':'
    pos = skip_blanks(text, pos);
    size_t value_end = skip_value(text, pos);
    members.insert_or_assign(std::move(key), text.substr(pos, value_end - pos));
    pos = skip_blanks(text, value_end);
    if (pos < text.size() && text[pos] == ',') pos = skip_blanks(text, pos + 1);
  }
  return members;
}

// --- Reading one value by kind.

// How a value appears in messages: "integer `-1`", "string \"x\"", ...
std::string describe(const json& value, std::string_view source) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      // Shown from the source text, not from the parsed number, so the digits appear as sent.
      return "integer `" + std::string(source) + "`";
    case json::value_t::number_float:
      // An integer too large for 64 bits arrives as a float.
      if (source.find_first_of(".eE") == std::string_view::npos) {
        return "integer `" + std::string(source) + "`";
      }
      return "floating point `" + std::string(source) + "`";
    case json::value_t::string: {
      std::string out = "string ";
      glyphbase::append_json_string(out, value.get_ref<const std::string&>());
      return out;
    }
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

Error type_error(const json& value, std::string_view source, std::string_view expected) {
  return Error{"invalid type: " + describe(value, source) + ", expected " + std::string(expected)};
}

constexpr std::string_view kI64 = "i64";
constexpr std::string_view kString = "a string";

Result<int64_t> read_integer(const json& value, std::string_view source) {
  if (value.is_number_integer()) {
    // Non-negative integers are parsed as unsigned, so 9223372036854775808 fits the parser's type
    // but is one above the int64_t maximum. Without this test the conversion below would turn it
    // negative.
    if (value.is_number_unsigned() &&
        value.get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max())) {
      return Error{"invalid value: " + describe(value, source) + ", expected i64"};
    }
    return value.get<int64_t>();
  }
  // An integer beyond 64 bits, such as -9223372036854775809, arrives as a float but has no point
  // or exponent in its source. It is reported as a bad value, while 5.0 falls through and is
  // reported as a wrong type.
  if (value.is_number_float() && source.find_first_of(".eE") == std::string_view::npos) {
    return Error{"invalid value: " + describe(value, source) + ", expected i64"};
  }
  return type_error(value, source, kI64);
}

Result<std::string> read_text(const json& value, std::string_view source) {
  if (!value.is_string()) return type_error(value, source, kString);
  return value.get<std::string>();
}

// The elements of an array value. A number's source text is recovered by
// serialising it: integers keep their digits, and only the way a refused
// float is shown can differ from what was sent.
template <class T, class ReadOne>
Result<std::vector<T>> read_list(const json& value, std::string_view source, ReadOne read_one) {
  if (!value.is_array()) return type_error(value, source, "a sequence");
  std::vector<T> out;
  out.reserve(value.size());
  for (const json& element : value) {
    // Non-numbers get an empty source, which is enough because describe() uses the source for
    // numbers only.
    std::string element_source = element.is_number() ? element.dump() : std::string();
    auto one = read_one(element, element_source);
    // One refused element refuses the whole list; the elements read so far are dropped.
    if (!one) return one.error();
    out.push_back(std::move(*one));
  }
  return out;
}

Result<ArgValue> read_value(ArgKind kind, std::string_view source) {
  // The filter has its own reader, which takes the source text, so this kind is settled before the
  // value is parsed here.
  if (kind == ArgKind::kFilter) {
    auto filter = glyphbase::deserialize_filter(source);
    if (!filter) return filter.error();
    return ArgValue(std::move(*filter));
  }
  // Parsing with exceptions off is enough, since the slice comes from a text that already passed
  // the syntax check.
  const json value = json::parse(source, nullptr, false);
  switch (kind) {
    case ArgKind::kInteger: {
      auto n = read_integer(value, source);
      if (!n) return n.error();
      return ArgValue(*n);
    }
    case ArgKind::kText: {
      auto text = read_text(value, source);
      if (!text) return text.error();
      return ArgValue(std::move(*text));
    }
    case ArgKind::kBoolean:
      if (!value.is_boolean()) return type_error(value, source, "a boolean");
      return ArgValue(value.get<bool>());
    case ArgKind::kIntegerList: {
      auto list = read_list<int64_t>(value, source, read_integer);
      if (!list) return list.error();
      return ArgValue(std::move(*list));
    }
    case ArgKind::kTextList: {
      auto list = read_list<std::string>(value, source, read_text);
      if (!list) return list.error();
      return ArgValue(std::move(*list));
    }
    case ArgKind::kOptionalText: {
      if (value.is_null()) return ArgValue(std::optional<std::string>());
      auto text = read_text(value, source);
      if (!text) return text.error();
      // The explicit optional picks the kOptionalText alternative. A bare string would land in the
      // kText one, and optional_text() would then throw.
      return ArgValue(std::optional<std::string>(std::move(*text)));
    }
    case ArgKind::kFilter:
      break;
  }
  return Error{"unknown argument kind"};
}

Error refusal(std::string_view command, std::string_view key, const std::string& reason) {
  return Error{"invalid args `" + std::string(key) + "` for command `" + std::string(command) +
               "`: " + reason};
}

}  // namespace

Result<Arguments> read_arguments(std::string_view command, std::span<const ArgSpec> specs,
                                 std::string_view args_json) {
  std::vector<ArgValue> values;
  // Returns before the text is looked at, so even malformed JSON passes for a command without
  // arguments. It also guarantees that specs.front() below exists.
  if (specs.empty()) return Arguments(std::move(values));
  auto members = split_members(args_json);
  // A text that is not one object has no key to blame, so the first declared key stands in for it.
  if (!members) return refusal(command, specs.front().key, members.message());
  values.reserve(specs.size());
  for (const ArgSpec& spec : specs) {
    auto found = members->find(spec.key);
    if (found == members->end()) {
      if (spec.kind == ArgKind::kOptionalText) {
        // An absent optional still takes its slot, because handlers address values by position and
        // a gap would shift the later ones.
        values.emplace_back(std::optional<std::string>());
        continue;
      }
      return refusal(
          command, spec.key,
          "command " + std::string(command) + " missing required key " + std::string(spec.key));
    }
    auto value = read_value(spec.kind, found->second);
    if (!value) return refusal(command, spec.key, value.message());
    values.push_back(std::move(*value));
  }
  return Arguments(std::move(values));
}

}  // namespace vellumtide
