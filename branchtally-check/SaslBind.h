// A SASL bind as OpenLDAP's client tools make it, with the wait bounded.
#ifndef BRANCHTALLY_CHECK_SASLBIND_H
#define BRANCHTALLY_CHECK_SASLBIND_H

#include "branchtally-check/Connection.h"

#include <ldap.h>

#include <string>

namespace btcheck {

// Binds `ld` with params' mechanism and identities. On failure returns false
// with *error set to one line.
[[nodiscard]] bool saslBind(LDAP* ld, const ConnectParams& params, std::string* error);

}  // namespace btcheck

#endif
