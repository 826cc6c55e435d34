// Tags as the host writes and reads them in logs, reports and definitions.
#pragma once

#include <optional>
#include <string>

#include "abi/tags.h"

namespace standin {

// "getd", "int " and so on; an all-zero tag reads "0". Bytes outside the
// printable range are shown as \xNN.
std::string TagText(Tag tag);
// Tag from text of at most four characters, padded with spaces; "" is 0.
std::optional<Tag> TagFromText(const std::string& text);

}  // namespace standin
