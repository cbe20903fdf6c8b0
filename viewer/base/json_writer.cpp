/*
 * Turns values into JSON text appended to one string. json_string quotes and escapes a single
 * string in the writer's mode. JsonWriter keeps a stack with one flag per open object or array,
 * telling whether it already holds an item. before_value uses that stack to put a comma before
 * every item but the first. A key sets after_key_, so the value right after it takes no comma of
 * its own.
 */
#include "viewer/base/json_writer.h"

#include <cstdio>

namespace kelvora {

std::string json_string(std::string_view text, JsonText mode) {
  std::string out = "\"";
  const auto escape = [&out](unsigned code) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\u%04x", code);
    out += escaped;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const auto byte = static_cast<unsigned char>(c);
    const char* shorthand = c == '"' ? "\\\"" : c == '\\' ? "\\\\" : nullptr;
    if (mode == JsonText::Utf8 && !shorthand)
      shorthand = c == '\n' ? "\\n" : c == '\r' ? "\\r" : c == '\t' ? "\\t" : nullptr;
    // The C1 controls (U+0080 to U+009F, C2 80 to C2 9F in UTF-8) and DEL
    // are escaped too: a terminal showing the JSON may act on them.
    const bool c1 = mode == JsonText::Utf8 && byte == 0xC2 && i + 1 < text.size() &&
                    static_cast<unsigned char>(text[i + 1]) < 0xA0 &&
                    static_cast<unsigned char>(text[i + 1]) >= 0x80;
    if (shorthand) {
      out += shorthand;
    } else if (c1) {
      escape(static_cast<unsigned char>(text[++i]));
    } else if (byte < 0x20 || byte == 0x7f || (mode == JsonText::Bytes && byte > 0x7f)) {
      escape(byte);
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

// A value right after its key, or one with no open container, takes no comma.
void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (has_items_.empty()) return;
  if (has_items_.back()) out_ += ',';
  has_items_.back() = true;
}

JsonWriter& JsonWriter::open_object() {
  before_value();
  out_ += '{';
  has_items_.push_back(false);
  return *this;
}

// A close does not call before_value, because no comma goes before a bracket; it must match an
// open, or pop_back runs on an empty stack.
JsonWriter& JsonWriter::close_object() {
  out_ += '}';
  has_items_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::open_array() {
  before_value();
  out_ += '[';
  has_items_.push_back(false);
  return *this;
}

JsonWriter& JsonWriter::close_array() {
  out_ += ']';
  has_items_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
  before_value();
  out_ += json_string(name, mode_);
  out_ += ':';
  after_key_ = true;
  return *this;
}

JsonWriter& JsonWriter::string(std::string_view text) {
  before_value();
  out_ += json_string(text, mode_);
  return *this;
}

JsonWriter& JsonWriter::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::null() {
  before_value();
  out_ += "null";
  return *this;
}

// Only the text is cleared; has_items_ and after_key_ stay, so writing goes on with the right
// commas.
std::string JsonWriter::take() {
  std::string taken;
  taken.swap(out_);
  return taken;
}

}  // namespace kelvora
