// A small compact JSON writer: keys come out in the order they are written,
// 32-bit floats in their shortest round-trip form (".0" added when the text
// has neither "." nor "e"), non-finite floats as null.
//
// Usage: JsonWriter w; w.begin_object(); w.key("a"); w.value(1); w.end_object();
// The caller writes a well-formed sequence; the writer only places commas.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace glyphbase {

class JsonWriter {
 public:
  JsonWriter& begin_object();
  JsonWriter& end_object();
  JsonWriter& begin_array();
  JsonWriter& end_array();
  JsonWriter& key(std::string_view name);

  JsonWriter& value(std::string_view text);
  JsonWriter& value(const char* text) { return value(std::string_view(text)); }
  JsonWriter& value(const std::string& text) { return value(std::string_view(text)); }
  JsonWriter& value(bool flag);
  JsonWriter& value(int64_t number);
  JsonWriter& value(uint64_t number);
  JsonWriter& value(int32_t number) { return value(static_cast<int64_t>(number)); }
  JsonWriter& value(uint32_t number) { return value(static_cast<uint64_t>(number)); }
  JsonWriter& value(uint16_t number) { return value(static_cast<uint64_t>(number)); }
  JsonWriter& value(uint8_t number) { return value(static_cast<uint64_t>(number)); }
  JsonWriter& value(float number);
  JsonWriter& null();
  // Inserts already-serialised JSON as one value.
  JsonWriter& raw(std::string_view json);

  const std::string& str() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void separate();
  std::string out_;
  std::vector<bool> first_;  // per open container: nothing written yet
  bool after_key_ = false;
};

// The shortest text that reads back as the same 32-bit float, with ".0" when
// it would otherwise look like an integer; "null" when not finite.
std::string format_float32(float number);

// Appends `text` as a JSON string literal (quotes, escapes; invalid UTF-8
// bytes become U+FFFD).
void append_json_string(std::string& out, std::string_view text);

}  // namespace glyphbase
