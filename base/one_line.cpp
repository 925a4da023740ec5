/*
 * Makes text fit on one line by spelling out control characters as escapes; Quoted and FirstLine
 * both pass their text through EscapeForLine.
 */
#include "base/one_line.hpp"

#include <cstdio>

namespace plix {

std::string EscapeForLine(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would pass for a control
    // character below 0x20.
    const unsigned char u = static_cast<unsigned char>(c);
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\\': out += "\\\\"; break;
      default:
        if (u < 0x20 || u == 0x7F) {
          char hex[5];
          std::snprintf(hex, sizeof hex, "\\x%02X", u);
          out += hex;
        } else {
          out += c;  // bytes of UTF-8 names pass unchanged
        }
    }
  }
  return out;
}

std::string Quoted(const std::string& text) { return "'" + EscapeForLine(text) + "'"; }

std::string FirstLine(const std::string& text) {
  // Leading line breaks are skipped: "\n\nab\ncd" gives begin 2 and end 4, so "ab".
  size_t begin = text.find_first_not_of("\r\n");
  if (begin == std::string::npos) return std::string();
  const size_t end = text.find_first_of("\r\n", begin);
  return EscapeForLine(text.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
}

}  // namespace plix
