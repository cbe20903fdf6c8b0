/*
 * Checks json_string's escaping in its two text modes, and JsonWriter's commas and colons as
 * chained values nest, with take() handing over the text so far.
 */
#include "viewer/base/json_writer.h"

#include <gtest/gtest.h>

namespace kelvora {
namespace {

TEST(JsonWriter, StringsAreEscapedForTheirKindOfText) {
  struct Case {
    const char* Text;
    JsonText Mode;
    const char* Json;
  };
  const Case cases[] = {
      {"a\"b\\c", JsonText::Utf8, R"("a\"b\\c")"},
      {"line\r\n\ttab\x01", JsonText::Utf8, R"("line\r\n\ttab\u0001")"},
      {"Caf\xC3\xA9", JsonText::Utf8, "\"Caf\xC3\xA9\""},
      // DEL and the C1 controls escaped, the characters after them kept.
      {"d\x7f\xC2\x9B[2J\xC2\x80\xC2\xA0", JsonText::Utf8, "\"d\\u007f\\u009b[2J\\u0080\xC2\xA0\""},
      // Each stored byte one character, the JSON all ASCII.
      {"Caf\xE9\x7f", JsonText::Bytes, R"("Caf\u00e9\u007f")"},
      {"\x82\\\n", JsonText::Bytes, R"("\u0082\\\u000a")"},
  };
  for (const Case& c : cases) EXPECT_EQ(json_string(c.Text, c.Mode), c.Json) << c.Json;
}

TEST(JsonWriter, PutsCommasAndColonsInNestedValuesAndHandsOverPieces) {
  JsonWriter w(JsonText::Bytes);
  w.open_object().field("ok", true).field("n", 7).key("list").open_array();
  w.open_object().field("name", "\xE9").key("path").null().close_object();
  // take() hands over the text written so far, and the writer keeps its nesting: the comma before
  // 1099511627776 comes in the second piece, which text() returns without the first.
  const std::string first = w.take();
  w.number(std::uint64_t{1} << 40).string("x").close_array().field("size", -1).close_object();
  EXPECT_EQ(
      first + w.text(),
      R"({"ok":true,"n":7,"list":[{"name":"\u00e9","path":null},1099511627776,"x"],"size":-1})");
}

}  // namespace
}  // namespace kelvora
