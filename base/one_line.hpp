// Text that is echoed into a one-line message: a path, a name, a library's reason.
#pragma once

#include <string>

namespace plix {

// The text with every control character escaped (\n, \t, \r, \\ for a backslash,
// \xNN for the rest), so that it can never break or forge a line.
std::string EscapeForLine(const std::string& text);

// The text escaped and in single quotes, as a message names a path or a value: 'out.png'.
std::string Quoted(const std::string& text);

// A library's message cut to its first non-empty line, then escaped.
std::string FirstLine(const std::string& text);

}  // namespace plix
