/*
 * Turns the JSON text of a search filter into a Filter in one pass, without building a document
 * tree. The parser sends its events to FilterReader, which reduces each value to a Token and
 * routes it by state: skipped, part of a list or sort object, or a field of the filter. Fields are
 * found by key in the object form and by position in the array form, and both end in read_field.
 * Fields not given keep their defaults. The first error stops the parser, and deserialize_filter
 * then returns it instead of a filter.
 */
#include "glyphbase/db/filter_json.h"

#include <array>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

#include "glyphbase/util/json_writer.h"

namespace glyphbase {
namespace {

// Must stay in the order of SortKey, because visit_sort_key casts the index found here straight to
// the enum: "glyphs" is at 3, which is kGlyphs.
constexpr std::array<std::string_view, 5> kSortNames = {"name", "added", "styles", "glyphs",
                                                        "weight"};

// Field names in declared order; the index is the array form's position.
constexpr std::array<std::string_view, kFilterFieldCount> kFieldNames = {
    "text",       "categories",  "scripts",       "weight_min", "weight_max",
    "width_min",  "width_max",   "italic",        "variable",   "color",
    "favorite",   "active",      "collection_id", "folder_id",  "duplicates",
    "min_glyphs", "added_since", "sort",          "descending",
};

// Values are indexes into kFieldNames and also array positions, so the names, this enum and the
// fields of Filter must be reordered together. For example, "weight_min" is at index 3, which is
// kWeightMin.
enum Field : int {
  kText = 0,
  kCategories,
  kScripts,
  kWeightMin,
  kWeightMax,
  kWidthMin,
  kWidthMax,
  kItalic,
  kVariable,
  kColor,
  kFavorite,
  kActive,
  kCollectionId,
  kFolderId,
  kDuplicates,
  kMinGlyphs,
  kAddedSince,
  kSort,
  kDescending,
};

// One value event of the parser, reduced to what the reader needs.
struct Token {
  enum Kind { kNull, kBool, kInt, kUInt, kFloat, kString, kArray, kObject };
  explicit Token(Kind k) : kind(k) {}

  // `kind` tells which of the members below is meaningful; the others keep their defaults.
  Kind kind;
  bool boolean = false;
  int64_t integer = 0;
  uint64_t unsigned_integer = 0;
  std::string text;  // the string, or the number's source text for kFloat

  // A number token whose source text has neither fraction nor exponent: an
  // integer too large for 64 bits, which the parser hands over as a float.
  bool is_huge_integer() const {
    // 18446744073709551616, one more than the largest 64-bit value, has no '.', 'e' or 'E' and
    // counts as an integer. 1e3 and 5.0 do not, although their values are whole.
    return kind == kFloat && text.find_first_of(".eE") == std::string::npos;
  }
};

// How the value appears in messages: "integer `-1`", "string \"x\"", ...
std::string describe(const Token& token) {
  switch (token.kind) {
    case Token::kNull: return "null";
    case Token::kBool: return token.boolean ? "boolean `true`" : "boolean `false`";
    case Token::kInt: return std::string("integer `") + std::to_string(token.integer) + "`";
    case Token::kUInt:
      return std::string("integer `") + std::to_string(token.unsigned_integer) + "`";
    // The source text is quoted instead of a converted number, so the message shows the digits as
    // they were written, without rounding.
    case Token::kFloat:
      return std::string(token.is_huge_integer() ? "integer `" : "floating point `") + token.text +
             "`";
    case Token::kString: {
      std::string out = "string ";
      append_json_string(out, token.text);
      return out;
    }
    case Token::kArray: return "sequence";
    case Token::kObject: return "map";
  }
  return "value";
}

// For a value of the wrong kind, such as a string where a number belongs; range_error is for the
// right kind with a value that does not fit.
Error type_error(const Token& token, std::string_view expected) {
  return Error{std::string("invalid type: ") + describe(token) + ", expected " +
               std::string(expected)};
}

Error range_error(const Token& token, std::string_view expected) {
  return Error{std::string("invalid value: ") + describe(token) + ", expected " +
               std::string(expected)};
}

// Builds the list of choices from kSortNames, so a new sort name shows up in the message by
// itself.
Error unknown_variant(std::string_view name) {
  std::string message =
      std::string("unknown variant `") + std::string(name) + "`, expected one of ";
  for (size_t i = 0; i < kSortNames.size(); ++i) {
    if (i > 0) message += ", ";
    message += std::string("`") + std::string(kSortNames[i]) + "`";
  }
  return Error{message};
}

// An integer token within [lo, hi], or the type / range error for `expected`.
Result<int64_t> read_integer(const Token& token, int64_t lo, int64_t hi,
                             std::string_view expected) {
  // The parser uses this kind for negative numbers and sends the others as unsigned, so -1 for a
  // u16 field fails here against `lo`.
  if (token.kind == Token::kInt) {
    if (token.integer < lo || token.integer > hi) return range_error(token, expected);
    return token.integer;
  }
  if (token.kind == Token::kUInt) {
    // Compared as unsigned, since casting a value above the signed maximum first would turn it
    // negative. This relies on `hi` not being negative and `lo` not being above zero, as holds for
    // the ranges passed in this file.
    if (token.unsigned_integer > static_cast<uint64_t>(hi)) return range_error(token, expected);
    return static_cast<int64_t>(token.unsigned_integer);
  }
  // An integer too large for 64 bits is out of range for any target, while a number like 1.0 is
  // the wrong type even where 1 would be accepted.
  if (token.is_huge_integer()) return range_error(token, expected);
  return type_error(token, expected);
}

// The SAX receiver: walks the events of one JSON value and fills a Filter.
// Returning false stops the parser; the error is kept in `error`.
class FilterReader {
 public:
  using json = nlohmann::json;

  Filter filter;
  std::optional<Error> error;

  bool null() { return value(Token(Token::kNull)); }
  bool boolean(bool v) {
    Token t(Token::kBool);
    t.boolean = v;
    return value(t);
  }
  bool number_integer(json::number_integer_t v) {
    Token t(Token::kInt);
    t.integer = v;
    return value(t);
  }
  bool number_unsigned(json::number_unsigned_t v) {
    Token t(Token::kUInt);
    t.unsigned_integer = v;
    return value(t);
  }
  bool number_float(json::number_float_t, const json::string_t& source) {
    Token t(Token::kFloat);
    t.text = source;
    return value(t);
  }
  bool string(json::string_t& v) {
    Token t(Token::kString);
    // The parser hands over its string by mutable reference, so the text can be moved out instead
    // of copied.
    t.text = std::move(v);
    return value(t);
  }
  bool binary(json::binary_t&) { return fail(Error{"invalid type: binary value"}); }
  bool start_object(std::size_t) { return value(Token(Token::kObject)); }
  bool start_array(std::size_t) { return value(Token(Token::kArray)); }

  // The meaning of a key depends on the state: ignored inside a skipped value, a sort name inside
  // a sort object, otherwise a field of the filter.
  bool key(json::string_t& name) {
    if (skip_depth_ > 0) return true;
    if (nested_ == Nested::kSortKey) {
      auto sort = visit_sort_key(name);
      if (!sort) return fail(unknown_variant(name));
      // The name waits here until its object has closed properly. {"weight":null} passes through
      // kSortKey, kSortUnit and kSortEnd, and only the closing brace sets the sort.
      pending_sort_ = *sort;
      nested_ = Nested::kSortUnit;
      return true;
    }
    if (nested_ == Nested::kSortEnd) {
      return fail(Error{"invalid length: more than one key, expected a map with a single key"});
    }
    // An unknown key leaves -1, which makes value() ignore what follows. Repeated known keys are
    // allowed, and the later value replaces the earlier one.
    field_ = -1;
    for (size_t i = 0; i < kFieldNames.size(); ++i) {
      if (kFieldNames[i] == name) field_ = static_cast<int>(i);
    }
    return true;
  }

  // The skip test must come first, or the end of an ignored object could be taken for the end of a
  // sort object.
  bool end_object() {
    if (skip_depth_ > 0) {
      --skip_depth_;
      return true;
    }
    // Still waiting for a name at the closing brace means that the sort object was empty.
    if (nested_ == Nested::kSortKey) {
      return fail(Error{"invalid length 0, expected a map with a single key"});
    }
    if (nested_ == Nested::kSortEnd) {
      filter.sort = pending_sort_;
      nested_ = Nested::kNone;
      return true;
    }
    return true;  // the filter object itself
  }

  bool end_array() {
    if (skip_depth_ > 0) {
      --skip_depth_;
      return true;
    }
    // After a list, values belong to the filter's fields again. For the outer array the state is
    // already kNone and nothing changes.
    if (nested_ == Nested::kList) nested_ = Nested::kNone;
    return true;  // a list field, or the filter array itself
  }

  // Syntax errors, including text after the value, arrive here from the parser and are kept like
  // the reader's own errors.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    std::string message = ex.what();
    // Drop the library's "[json.exception.parse_error.101] " tag.
    if (!message.empty() && message[0] == '[') {
      size_t end = message.find("] ");
      if (end != std::string::npos) message.erase(0, end + 2);
    }
    return fail(Error{message});
  }

 private:
  enum class Form { kStart, kObject, kArray };
  // The three sort states follow one another, each waiting for one thing: the name, its null
  // value, then the closing brace.
  enum class Nested { kNone, kList, kSortKey, kSortUnit, kSortEnd };

  bool fail(Error e) {
    if (!error) error = std::move(e);
    return false;
  }

  // Central routing of value events. Skipping is tested first, then an open list or sort object,
  // and only then the outer form, because an inner value must not be taken for a field.
  bool value(const Token& token) {
    if (skip_depth_ > 0) {
      // Only an opening container changes the depth; scalars pass without effect. The end events
      // count it down again.
      if (token.kind == Token::kArray || token.kind == Token::kObject) ++skip_depth_;
      return true;
    }
    switch (nested_) {
      case Nested::kList: return list_element(token);
      case Nested::kSortUnit:
        if (token.kind != Token::kNull) return fail(type_error(token, "unit variant"));
        nested_ = Nested::kSortEnd;
        return true;
      case Nested::kSortKey:
      case Nested::kSortEnd:  // the parser sends a key or the end here
      case Nested::kNone: break;
    }
    switch (form_) {
      // The first value decides the form for the rest of the text; anything but an object or an
      // array is refused.
      case Form::kStart:
        if (token.kind == Token::kObject) {
          form_ = Form::kObject;
          return true;
        }
        if (token.kind == Token::kArray) {
          form_ = Form::kArray;
          return true;
        }
        return fail(type_error(token, describe_filter()));
      case Form::kObject:
        if (field_ < 0) {  // unknown key: skip its value whole
          // A scalar under an unknown key is over at once, but a container needs the depth count
          // until its end. For "x":[1,{"a":2}] the depth goes 1, 2, 1, 0.
          if (token.kind == Token::kArray || token.kind == Token::kObject) skip_depth_ = 1;
          return true;
        }
        return read_field(field_, token);
      case Form::kArray:
        // A twentieth element arrives with `index_` at 19 and is reported as length 20. A shorter
        // array is accepted and leaves the remaining fields at their defaults.
        if (index_ >= static_cast<int>(kFilterFieldCount)) {
          return fail(Error{std::string("invalid length ") + std::to_string(index_ + 1) +
                            ", expected struct Filter with at most 19 elements"});
        }
        // The position advances before the field is read. Elements of a list field do not move it,
        // as they go to list_element while `nested_` is kList.
        return read_field(index_++, token);
    }
    return true;
  }

  // Null means no condition and also clears a value set by an earlier occurrence of the key. 65536
  // or -1 is a range error, not a wrapped value.
  bool read_u16(std::optional<uint16_t>& out, const Token& token) {
    if (token.kind == Token::kNull) {
      out.reset();
      return true;
    }
    auto v = read_integer(token, 0, 65535, "u16");
    if (!v) return fail(v.error());
    out = static_cast<uint16_t>(*v);
    return true;
  }

  bool read_i64(std::optional<int64_t>& out, const Token& token) {
    if (token.kind == Token::kNull) {
      out.reset();
      return true;
    }
    auto v = read_integer(token, std::numeric_limits<int64_t>::min(),
                          std::numeric_limits<int64_t>::max(), "i64");
    if (!v) return fail(v.error());
    out = *v;
    return true;
  }

  bool read_flag(std::optional<bool>& out, const Token& token) {
    if (token.kind == Token::kNull) {
      out.reset();
      return true;
    }
    if (token.kind != Token::kBool) return fail(type_error(token, "a boolean"));
    out = token.boolean;
    return true;
  }

  // The target has no absent state, so null is a type error here, unlike in read_flag.
  bool read_bool(bool& out, const Token& token) {
    if (token.kind != Token::kBool) return fail(type_error(token, "a boolean"));
    out = token.boolean;
    return true;
  }

  // Shared by both forms. Scalar fields are finished on return, while a list or a sort object only
  // sets `nested_`, and later events complete it.
  bool read_field(int field, const Token& token) {
    switch (static_cast<Field>(field)) {
      case kText:
        if (token.kind != Token::kString) return fail(type_error(token, "a string"));
        filter.text = token.text;
        return true;
      case kCategories:
      case kScripts:
        if (token.kind != Token::kArray) return fail(type_error(token, "a sequence"));
        // A repeated key replaces the earlier list.
        if (field == kCategories) filter.categories.clear();
        if (field == kScripts) filter.scripts.clear();
        // list_element has only the token to go on, so the target list is remembered here for the
        // elements that follow.
        list_field_ = field;
        nested_ = Nested::kList;
        return true;
      case kWeightMin: return read_u16(filter.weight_min, token);
      case kWeightMax: return read_u16(filter.weight_max, token);
      case kWidthMin: return read_u16(filter.width_min, token);
      case kWidthMax: return read_u16(filter.width_max, token);
      case kMinGlyphs: return read_u16(filter.min_glyphs, token);
      case kItalic: return read_flag(filter.italic, token);
      case kVariable: return read_flag(filter.variable, token);
      case kColor: return read_flag(filter.color, token);
      case kFavorite: return read_flag(filter.favorite, token);
      case kActive: return read_flag(filter.active, token);
      case kCollectionId: return read_i64(filter.collection_id, token);
      case kFolderId: return read_i64(filter.folder_id, token);
      case kAddedSince: return read_i64(filter.added_since, token);
      case kDuplicates: return read_bool(filter.duplicates, token);
      case kDescending: return read_bool(filter.descending, token);
      case kSort:
        // A sort is given either as a plain name or as an object with that name as its single key
        // and null as the value.
        if (token.kind == Token::kString) {
          auto sort = visit_sort_key(token.text);
          if (!sort) return fail(unknown_variant(token.text));
          filter.sort = *sort;
          return true;
        }
        if (token.kind == Token::kObject) {
          nested_ = Nested::kSortKey;
          return true;
        }
        return fail(type_error(token, "a sort name"));
    }
    return true;
  }

  // Null is not allowed as an element, and a nested container fails as a wrong type, so lists stay
  // flat. A category must fit 8 bits: 255 is read and 256 is a range error. Script keys are taken
  // as they are, without a check against known ones.
  bool list_element(const Token& token) {
    if (list_field_ == kCategories) {
      auto v = read_integer(token, 0, 255, "u8");
      if (!v) return fail(v.error());
      filter.categories.push_back(static_cast<uint8_t>(*v));
      return true;
    }
    if (token.kind != Token::kString) return fail(type_error(token, "a string"));
    filter.scripts.push_back(token.text);
    return true;
  }

  Form form_ = Form::kStart;
  Nested nested_ = Nested::kNone;
  int field_ = -1;       // object form: the field of the last key, -1 unknown
  int index_ = 0;        // array form: the next element's field
  int list_field_ = -1;  // the list being read while nested_ is kList
  int skip_depth_ = 0;   // open containers inside an ignored value
  SortKey pending_sort_ = SortKey::kName;
};

}  // namespace

std::string_view describe_filter() { return "struct Filter"; }

// Matches exactly, letter case included. An unknown or empty name gives nullopt, and the caller
// chooses the error.
std::optional<SortKey> visit_sort_key(std::string_view name) {
  for (size_t i = 0; i < kSortNames.size(); ++i) {
    if (kSortNames[i] == name) return static_cast<SortKey>(i);
  }
  return std::nullopt;
}

// Starts from a default Filter, so {} and [] both give the defaults. Fields read before an error
// are discarded with the reader.
Result<Filter> deserialize_filter(std::string_view json) {
  FilterReader reader;
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(json.begin(), json.end(), &reader);
  } catch (const std::exception& e) {  // allocation failure and the like
    return Error{e.what()};
  }
  // The reader's message says what was wrong; the fixed text covers a parser failure that left no
  // message.
  if (!ok || reader.error) return reader.error ? *reader.error : Error{"invalid JSON"};
  return std::move(reader.filter);
}

}  // namespace glyphbase
