// Text that came from an aircraft's files or from a plug-in, made safe to
// show on a terminal: a name or a message could otherwise carry line breaks
// that forge lines of the host's own (a summary saying "0 error(s)"), or
// escape sequences that the terminal obeys.
#pragma once

#include <string>
#include <string_view>

namespace standin {

// The text with every byte the terminal would act on written out visibly:
// a line break, carriage return and tab as \n, \r and \t; every other
// control character (C0, DEL, and C1 written in UTF-8) and the characters
// that reorder or break lines (U+061C, U+200E, U+200F, U+2028 to U+202E,
// U+2066 to U+2069) as their bytes, \x1B; and each byte that is not part of
// well-formed UTF-8 as \xNN. Printable ASCII and other UTF-8 pass unchanged,
// backslashes included.
std::string TerminalText(std::string_view text);
// The same, added to the end of out (nothing allocated while out has room).
void AppendTerminalText(std::string& out, std::string_view text);

}  // namespace standin
