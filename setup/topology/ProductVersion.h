// Refreshing the version record of an installed product entry.
#ifndef SETUP_TOPOLOGY_PRODUCTVERSION_H
#define SETUP_TOPOLOGY_PRODUCTVERSION_H

class Ldap;
class LdapEntry;

// Sets the version attributes (qvVendor, qvProductVersion, qvBuildNumber,
// qvRevisionNumber, qvSerialNumber, qvExpirationDate, qvBuildSecurity,
// qvLdapSchemaVersion) of the stored entry cn=<product> in the server group
// of `serverRoot` on `host` to the first values `info` has, removes those
// `info` lacks, and renews installationTimeStamp; every other attribute stays.
// 0, also when the host, group or product is not registered (nothing is then
// written); 144 for a missing argument, 148 for an empty `info`, 155 when the
// domain cannot be read.
[[nodiscard]] int setupUpdateISIEVersionInfo(Ldap* ldap, LdapEntry* info, const char* product, const char* host,
                                             const char* serverRoot, const char* adminDomain);

[[nodiscard]] int updateISIEVersionInfo(Ldap* ldap, LdapEntry* info, const char* product, const char* host,
                                        const char* serverRoot, const char* adminDomain);

#endif
