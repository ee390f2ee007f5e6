#ifndef PLATFORM_FORMDATA_H
#define PLATFORM_FORMDATA_H

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qvadm {

using FormVars = std::vector<std::pair<std::string, std::string>>;

// Decodes "+" to a blank and %XX to its byte; an incomplete or non-hex
// escape stays as written. Decoded bytes may include NUL.
std::string decodeFormText(std::string_view text);

// Splits application/x-www-form-urlencoded data at "&" into decoded
// name/value pairs, in order. A field without "=" has an empty value;
// empty fields are skipped.
FormVars parseFormData(std::string_view data);

}  // namespace qvadm

#endif
