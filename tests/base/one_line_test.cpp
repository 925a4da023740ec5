// Text echoed into one-line messages.
#include <string>

#include <gtest/gtest.h>

#include "base/one_line.hpp"

namespace plix {
namespace {

// Runs tables of text through EscapeForLine, which keeps everything but writes control characters
// and backslashes as visible escapes, and FirstLine, which keeps one line and escapes what is left
// in it.
TEST(OneLine, ControlCharactersAreEscapedAndTheRestPasses) {
  const struct {
    std::string text, escaped;
  } cases[] = {
      {"plain name.png", "plain name.png"},
      {"a\nb", "a\\nb"},
      {"a\tb", "a\\tb"},
      {"a\rb", "a\\rb"},
      {"back\\slash", "back\\\\slash"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"\x01\x1B[31m\x1F", "\\x01\\x1B[31m\\x1F"},
      {"del\x7F", "del\\x7F"},
      {"宇航员 ünïcödé", "宇航员 ünïcödé"},
      {"\xFF\xFE bytes that are not UTF-8", "\xFF\xFE bytes that are not UTF-8"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.escaped, EscapeForLine(c.text)) << c.escaped;
}

// Leading line breaks are skipped before the line is taken, so "\n\r\nafter blank lines\nmore"
// gives "after blank lines", and text made of breaks alone gives an empty string.
TEST(OneLine, LibraryMessagesKeepTheirFirstLine) {
  const struct {
    std::string text, line;
  } cases[] = {
      {"one line", "one line"},
      {"first\nsecond\nthird", "first"},
      {"\n\r\nafter blank lines\nmore", "after blank lines"},
      {"windows\r\nline", "windows"},
      {"tab\tinside\nnext", "tab\\tinside"},
      {"\n\n", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.line, FirstLine(c.text)) << c.line;
}

}  // namespace
}  // namespace plix
