// Instants of the plug-ins' calendar clock as the command line takes them
// and the run writes them: "2001-09-09T01:46:40Z", UTC.
#pragma once

#include <optional>
#include <string>

namespace standin {

// "2001-09-09T01:46:40Z" or a number of seconds since 1970; nullopt when it
// is neither.
std::optional<long long> ParseInstant(const std::string& text);
std::string InstantText(long long secondsSince1970);

}  // namespace standin
