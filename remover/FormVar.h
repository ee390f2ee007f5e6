#ifndef REMOVER_FORMVAR_H
#define REMOVER_FORMVAR_H

#include <string>
#include <string_view>

// Form data ("a=b&c=d", "+" for a blank, %XX for a byte) read the way the
// administration library reads it. The library hands a value out as C text,
// which ends at a decoded NUL; only the data itself shows that the value
// goes on.

// The decoded value of the first variable of that name, in whole; false
// when there is none. Empty fields are skipped, a field without "=" has an
// empty value, and an incomplete or non-hex escape stays as written.
bool findFormVar(std::string_view data, std::string_view name, std::string& value);

#endif
