// Base64 (RFC 4648, with padding): how the stream carries a PNG to the page.
#pragma once

#include <string>

namespace standin::serve {

std::string Base64(const std::string& bytes);

}  // namespace standin::serve
