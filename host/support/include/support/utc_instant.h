// Instants of the calendar clock as text: "2001-09-09T01:46:40Z" (UTC) or a
// number of seconds since 1970, read and written alike in every build.
#pragma once

#include <optional>
#include <string>

namespace standin {

// The seconds since 1970 the text names, or nullopt when it is neither an
// instant in that form nor a whole number.
std::optional<long long> ParseInstant(const std::string& text);
// "2001-09-09T01:46:40Z"; before 1970 and after 2038 too.
std::string InstantText(long long secondsSince1970);

}  // namespace standin
