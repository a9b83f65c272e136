/*
 * Builds JSON by appending to one string. Keys, values and opening brackets first call separate(),
 * which uses up the flag left by key() or else consults first_, the stack of open containers, to
 * decide on a comma. The end methods pop that stack without comparing bracket kinds, so the caller
 * must pair them with the begin methods.
 */
#include "glyphbase/util/json_writer.h"

#include <charconv>
#include <cmath>

#include "glyphbase/util/utf8.h"

namespace glyphbase {

std::string format_float32(float number) {
  if (!std::isfinite(number)) return "null";
  // signbit rather than a comparison, since -0.0 < 0 is false and the sign would be lost.
  std::string text = std::signbit(number) ? "-" : "";
  if (number == 0) return text + "0.0";
  // Shortest round-trip digits as d.ddde±XX, then laid out again: plain for
  // exponents -6..12, else d.ddde±X.
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(number), std::chars_format::scientific);
  std::string_view sci(buffer, static_cast<size_t>(end - buffer));
  size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  // from_chars accepts a minus sign but no plus, so a plus is skipped along with the 'e'.
  std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exponent);

  if (exponent >= -6 && exponent <= 12) {
    if (exponent >= 0) {
      // For 123456.7 the digits are 1234567 and the exponent 5, so six go before the point. 100
      // has the single digit 1 and is padded to three.
      size_t whole = static_cast<size_t>(exponent) + 1;
      if (digits.size() < whole) digits.append(whole - digits.size(), '0');
      text += digits.substr(0, whole);
      text += '.';
      text += digits.size() > whole ? digits.substr(whole) : "0";
    } else {
      text += "0.";
      // 0.00012345 has exponent -4, hence three zeros before its digits.
      text.append(static_cast<size_t>(-exponent - 1), '0');
      text += digits;
    }
    return text;
  }
  text += digits[0];
  if (digits.size() > 1) text += "." + digits.substr(1);
  text += exponent < 0 ? "e-" : "e+";
  text += std::to_string(exponent < 0 ? -exponent : exponent);
  return text;
}

void append_json_string(std::string& out, std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  out += '"';
  for (size_t pos = 0; pos < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[pos]);
    if (c >= 0x80) {
      // Advances pos itself, past the whole sequence, so the increment below must be skipped.
      append_utf8(out, next_code_point(text, pos));
      continue;
    }
    ++pos;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

void JsonWriter::separate() {
  if (after_key_) {
    // The comma, if due, was written before the key, and none may follow the colon.
    after_key_ = false;
    return;
  }
  if (!first_.empty()) {
    if (!first_.back()) out_ += ',';
    first_.back() = false;
  }
}

JsonWriter& JsonWriter::begin_object() {
  separate();
  out_ += '{';
  // Pushed only after separate(), which must still see the parent's entry.
  first_.push_back(true);
  return *this;
}
JsonWriter& JsonWriter::end_object() {
  out_ += '}';
  first_.pop_back();
  return *this;
}
JsonWriter& JsonWriter::begin_array() {
  separate();
  out_ += '[';
  first_.push_back(true);
  return *this;
}
JsonWriter& JsonWriter::end_array() {
  out_ += ']';
  first_.pop_back();
  return *this;
}
JsonWriter& JsonWriter::key(std::string_view name) {
  separate();
  append_json_string(out_, name);
  out_ += ':';
  after_key_ = true;
  return *this;
}
JsonWriter& JsonWriter::value(std::string_view text) {
  separate();
  append_json_string(out_, text);
  return *this;
}
JsonWriter& JsonWriter::value(bool flag) {
  separate();
  out_ += flag ? "true" : "false";
  return *this;
}
JsonWriter& JsonWriter::value(int64_t number) {
  separate();
  out_ += std::to_string(number);
  return *this;
}
JsonWriter& JsonWriter::value(uint64_t number) {
  separate();
  out_ += std::to_string(number);
  return *this;
}
JsonWriter& JsonWriter::value(float number) {
  separate();
  out_ += format_float32(number);
  return *this;
}
JsonWriter& JsonWriter::null() {
  separate();
  out_ += "null";
  return *this;
}
JsonWriter& JsonWriter::raw(std::string_view json) {
  separate();
  // Copied without checks or escaping, so the caller must pass one complete JSON value.
  out_ += json;
  return *this;
}

}  // namespace glyphbase
