#ifndef SETUP_TEXT_FORMDATA_H
#define SETUP_TEXT_FORMDATA_H

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Form data (application/x-www-form-urlencoded: "a=b&c=d", "+" for a blank,
// %XX for a byte), as a CGI request's query string or POST body carries it.
// Decoded names and values may hold NUL bytes, which C text cannot show.

using FormVars = std::vector<std::pair<std::string, std::string>>;

// The decoded name/value pairs, in order. Empty fields are skipped, a field
// without "=" has an empty value, and an incomplete or non-hex escape stays
// as written.
FormVars parseFormData(std::string_view data);

// The decoded value of the first variable of that name, in whole; false
// when there is none.
bool findFormVar(std::string_view data, std::string_view name, std::string& value);

#endif
