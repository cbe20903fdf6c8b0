// A small writer of JSON text, for the tool's --json output and the web
// page's answers.  Values are appended in order; the writer puts the
// commas and colons.  Strings are written in one of two ways:
//   Utf8   text that is UTF-8 already: only '"', '\' and control characters
//          (C0, DEL and C1) are escaped;
//   Bytes  8-bit text in a CD's code page: every byte outside printable
//          ASCII becomes \u00XX, so that the JSON is ASCII and each string
//          holds one character per stored byte, for the reader to decode in
//          the code page (a multi-byte code page may use any byte from 0x40
//          up inside a character).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace kelvora {

enum class JsonText { Utf8, Bytes };

// text as a JSON string, quotes included.
std::string json_string(std::string_view text, JsonText mode = JsonText::Utf8);

class JsonWriter {
 public:
  explicit JsonWriter(JsonText mode = JsonText::Utf8) : mode_(mode) {}

  JsonWriter& open_object();
  JsonWriter& close_object();
  JsonWriter& open_array();
  JsonWriter& close_array();
  // The name of the next value, inside an object.
  JsonWriter& key(std::string_view name);

  JsonWriter& string(std::string_view text);
  template <class T>
  requires std::is_integral_v<T> &&(!std::is_same_v<T, bool>)JsonWriter& number(T value) {
    before_value();
    out_ += std::to_string(value);
    return *this;
  }
  JsonWriter& boolean(bool value);
  JsonWriter& null();

  // key and value at once: a string, a bool or a number.
  template <class T>
  JsonWriter& field(std::string_view name, const T& value) {
    key(name);
    if constexpr (std::is_same_v<T, bool>)
      return boolean(value);
    else if constexpr (std::is_integral_v<T>)
      return number(value);
    else
      return string(value);
  }

  const std::string& text() const { return out_; }
  // The text written so far, handed over and cleared: a long array can be
  // written out piece by piece while the writer keeps its place.
  std::string take();

 private:
  void before_value();

  JsonText mode_;
  std::string out_;
  std::vector<bool> has_items_;  // per open object or array
  bool after_key_ = false;
};

}  // namespace kelvora
