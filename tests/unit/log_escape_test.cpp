// Texts from outside in the run log: control characters escaped, the rest kept.
#include "logging/log_escape.h"

#include <gtest/gtest.h>

#include <string>

using fsulink::logging::log_escaped;

namespace {

struct EscapeCase {
  std::string text;
  std::string logged;
};

TEST(LogEscape, ControlCharactersAreEscapedAndPrintableTextKept) {
  const EscapeCase cases[] = {
      {"", ""},
      {"SET_POINT id=s1 {\"a\": [1, 2]}", "SET_POINT id=s1 {\"a\": [1, 2]}"},
      {"back\\slash stays", "back\\slash stays"},
      {"a\r\nb", "a\\r\\nb"},
      {"tab\there", "tab\\there"},
      {"\x1b[2J", "\\x1b[2J"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"\x01\x1f\x7f", "\\x01\\x1f\\x7f"},
      {"\xc3\xbc \xe7\x94\xb5\xe6\xba\x90 \xf0\x9f\x94\x8c",
       "\xc3\xbc \xe7\x94\xb5\xe6\xba\x90 \xf0\x9f\x94\x8c"},
      {"\xc2\x9b"
       "2J",
       "\\xc2\\x9b2J"},  // U+009B, the one-character CSI
      {"\xc2\xa0nbsp", "\xc2\xa0nbsp"},
      {"\xb5\xe7\xd4\xb4", "\xb5\xe7\xd4\xb4"},  // GBK bytes are kept
      {"\xff\xfe", "\xff\xfe"},
      {"end\xc2", "end\xc2"},
  };
  for (const EscapeCase& c : cases) EXPECT_EQ(log_escaped(c.text), c.logged) << c.logged;
}

}  // namespace
