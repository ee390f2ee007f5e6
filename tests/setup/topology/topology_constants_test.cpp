/*
 * Pins the exact text of the topology constants and the behaviour of the functions that turn an
 * admin domain's name into a DN and back. The constants are checked through a table of names,
 * addresses and expected texts, walked by one test. The name functions are run on a table of
 * inputs, on null and in a round trip, and their heap strings are freed through a small owner
 * type. The two halves meet in DEFAULT_ROOT_DN: the DN is built from that pointer's current value,
 * so the test that changes it has to put it back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "setup/topology/AdminDomainName.h"
#include "setup/topology/TopologyConstants.h"

namespace {

struct Constant {
    const char* name;
    // Address of the exported pointer, not the pointer itself, so the text is read when the test
    // runs and the table does not depend on the constants being initialized first.
    const char* const* value;
    const char* expected;
};

// Builds a row from one identifier, so label and address cannot drift apart: C(INF_SUFFIX, ".inf")
// gives { "INF_SUFFIX", &INF_SUFFIX, ".inf" }. It is undefined after the table to keep so short a
// name out of the code below.
#define C(name, text)                                                                                                  \
    { #name, &name, text }

// Every exported text, written out in full; the access-control items spelled
// as the server receives them, so a lost blank or quote shows up here.
const Constant kConstants[] = {
    C(LDAP_PATHSEP, ", "),
    C(OBJECT_CLASS_FILTER, "(objectclass=*)"),
    C(GROUP_OBJECT_CLASS, "groupOfUniqueNames"),
    C(DEFAULT_ROOT, "QuorvaneRoot"),
    C(DEFAULT_ROOT_DN, "o=QuorvaneRoot"),
    C(DEFAULT_ROOT_OBJECT, "Organization"),
    C(DEFAULT_TQ_CONTAINER, "QuorvaneServers"),
    C(DEFAULT_TQ_CONTAINER_RDN, "ou=QuorvaneServers"),
    C(DEFAULT_TQ_CONTAINER_DN, "ou=QuorvaneServers, o=QuorvaneRoot"),
    C(DEFAULT_TQ_CONTAINER_GRP_RDN, "cn=QuorvaneServers"),
    C(DEFAULT_TQ_CONTAINER_FILTER, "(&(objectclass=organizationalUnit)(ou=QuorvaneServers))"),
    C(DEFAULT_TQ_CONTAINER_OBJECT, "organizationalUnit"),
    C(DEFAULT_ADMIN_GROUP, "Server Group"),
    C(DEFAULT_ADMIN_GROUP_RDN, "cn=Server Group"),
    C(DEFAULT_ADMIN_GROUP_OBJECT, "qvAdminGroup"),
    C(DEFAULT_GLOBAL_PREFS, "Global Preferences"),
    C(DEFAULT_GLOBAL_PREFS_RDN, "ou=Global Preferences"),
    C(DEFAULT_GLOBAL_PREFS_OBJECT, "organizationalUnit"),
    C(DEFAULT_GLOBAL_PREFS_FILTER, "(&(objectclass=organizationalUnit)(ou=Global Preferences))"),
    C(DEFAULT_COMMON_PREFS, "Common"),
    C(DEFAULT_COMMON_PREFS_RDN, "cn=Common"),
    C(DEFAULT_COMMON_PREFS_OBJECT, "qvGlobalParameters"),
    C(DEFAULT_COMMON_PREFS_FILTER, "(&(objectclass=qvGlobalParameters)(cn=Common))"),
    C(DEFAULT_ADMIN_SEARCH_DN, "ou=TopologyManagement, o=QuorvaneRoot"),
    C(DEFAULT_USER_DIRINFO, "UserDirectory"),
    C(DEFAULT_USER_DIRINFO_RDN, "cn=UserDirectory"),
    C(DEFAULT_USER_DIRINFO_OBJECT, "qvDirectoryInfo"),

    C(DEFAULT_ROOT_ACI_1, "(targetattr=*)(targetfilter=(o=QuorvaneRoot))(version 3.0; acl \"Enable access by known "
                          "users\"; allow (read,search) userdn=\"ldap:///all\";)"),
    C(DEFAULT_ROOT_ACI_2, "(targetattr=*)(version 3.0; acl \"Configuration Administrator access rights\"; allow (all) "
                          "groupdn = \"ldap:///cn=Configuration Administrators,%s\";)"),
    C(DEFAULT_ROOT_ACI_3, "(targetattr=*)(version 3.0; acl \"Group expansion for access delegation\"; allow "
                          "(read,search,compare) groupdnattr = \"ldap:///o=QuorvaneRoot?uniquemember?sub\";)"),
    C(DEFAULT_TQ_CONTAINER_ACI, "(targetattr=*)(targetfilter=(ou=%s))(version 3.0; acl \"Enable anonymous access\"; "
                                "allow(read,search) userdn=\"ldap:///anyone\";)"),
    C(DEFAULT_GLOBAL_PREFS_ACI, "(targetattr=*)(version 3.0; acl \"Enable anonymous access\"; allow(read,search) "
                                "userdn=\"ldap:///anyone\";)"),
    C(DEFAULT_HOST_PREFS_ACI, "(targetattr=*)(version 3.0; acl \"Enable anonymous access\"; allow(read,search) "
                              "userdn=\"ldap:///anyone\";)"),
    C(DEFAULT_HOST_ACI, "(targetattr= *)(targetfilter=(qvhardwarePlatform=*))(version 3.0; acl \"Enable delegated "
                        "access\"; allow (read, search, compare) groupdn=\"ldap:///%s\";)"),
    C(DEFAULT_ADMINGRP_ACI, "(targetattr=*)(targetfilter=(qvconfigRoot=*))(version 3.0; acl \"Enable delegated "
                            "access\"; allow (read,search, compare) groupdn=\"ldap:///%s\";)"),
    C(DEFAULT_ADMINGRP4_ACI, "(targetattr=*)(version 3.0; acl \"Enable delegated access\"; allow (read,search,compare) "
                             "userdn=\"ldap:///%s\";)"),
    C(DEFAULT_PRODUCT_ACI, "(targetattr=*)(targetfilter=(qvNickName=*))(version 3.0; acl \"Enable delegated access\"; "
                           "allow (read,search, compare) groupdn=\"ldap:///%s\";)"),
    C(DEFAULT_SIE_ACI_1, "(targetattr=*)(version 3.0; acl \"Enable delegated access\"; allow (read, search, compare) "
                         "groupdn=\"ldap:///%s\";)"),
    C(DEFAULT_SIE_ACI_2, "(targetattr=\"uniquemember || serverProductName || administratorContactInfo || "
                         "userpassword || description\")(targetfilter=(objectclass=quorvaneServer))(version 3.0; "
                         "acl \"Enable access delegation\"; allow (write) groupdn=\"ldap:///%s\";)"),
    C(DEFAULT_SIE_CONFIG_ACI, "(targetattr=*)(version 3.0; acl \"Enable Server configuration\"; allow (all) "
                              "groupdn=\"ldap:///%s\";)"),

    C(DEFAULT_LDAPSWITCH, "shared/config/dbswitch.conf"),
    C(DEFAULT_ADMINUSER, "admin"),
    C(DEFAULT_TQUSERCONF, "shared/config/tqusers.conf"),
    C(DEFAULT_ADMINCONF, "admin-serv/config/qv-admin.conf"),
    C(DEFAULT_TQUSER, "nobody"),
    C(DEFAULT_TQGROUP, "nobody"),
    C(DEFAULT_SROOT, "/usr/velmoro/servers"),
    C(DEFAULT_CLIENTROOT, "/usr/velmoro/kdx"),
    C(DEFAULT_INSTALL_TYPE, "2"),
    C(DEFAULT_SOURCE, "/tmp/svr4download"),

    C(SERVER_LIST, "Components"),
    C(SERVER_SRC, "ServerSource"),
    C(SERVER_ROOT, "ServerRoot"),
    C(MACHINE_NAME, "FullMachineName"),
    C(DS_ADMIN_DOMAIN, "AdminDomain"),
    C(CONFIG_DS_HOST, "LDAPHost"),
    C(CONFIG_DS_PORT, "LDAPPort"),
    C(CONFIG_DS_SUFFIX, "BaseSuffix"),
    C(TQ_USER_ID, "TessavineUserID"),
    C(TQ_GROUP, "TessavineGroup"),
    C(CONFIG_LDAP_URL, "ConfigDirectoryLdapURL"),
    C(MC_ADMIN_ID, "ConfigDirectoryAdminID"),
    C(MC_ADMIN_PWD, "ConfigDirectoryAdminPwd"),
    C(UG_LDAP_URL, "UserDirectoryLdapURL"),
    C(UG_ADMIN_ID, "UserDirectoryAdminID"),
    C(UG_ADMIN_PWD, "UserDirectoryAdminPwd"),

    C(PKG_NAME, "Name"),
    C(PKG_ALIAS, "Alias"),
    C(PKG_VENDOR, "Vendor"),
    C(PKG_DESCRIPTION, "Description"),
    C(PKG_CREATIONDATE, "CreationDate"),
    C(PKG_VERSION, "Version"),
    C(PKG_REVISION, "Revision"),
    C(PKG_DEPENDENCIES, "Dependencies"),
    C(PKG_COMPATIBLE, "Compatible"),
    C(PKG_COMPONENTS, "Components"),
    C(PKG_NICKNAME, "NickName"),
    C(PKG_BUILDNUMBER, "BuildNumber"),
    C(PKG_SCHEMAVERSION, "LdapSchemaVersion"),
    C(PKG_PREINSTALL, "PreInstall"),
    C(PKG_POSTINSTALL, "PostInstall"),
    C(PKG_PREUNINSTALL, "PreUnInstall"),
    C(PKG_POSTUNINSTALL, "PostUnInstall"),
    C(PKG_ARCHIVE, "Archive"),
    C(PKG_DEFAULT_LANGUAGE, "DefaultAcceptLanguage"),
    C(PKG_SECURITY, "Security"),
    C(PKG_REMOVABLE, "Removable"),
    C(PKG_APPLYTO, "ApplyTo"),
    C(PKG_TYPE, "Type"),
    C(PKG_KEEPFILES, "KeepFiles"),
    C(PKG_KEEPDIRS, "KeepDirectories"),
    C(PKG_BACKUPFILES, "BackupFiles"),
    C(PKG_RESTOREFILES, "RestoreFiles"),
    C(PKG_CHECKED, "Checked"),
    C(PKG_MANDATORY, "Mandatory"),
    C(PKG_USELDAP, "UseLDAP"),
    C(PKG_VISIBLE, "Visible"),
    C(PKG_PATCHES, "Patches"),
    C(PKG_ISKDX, "IsKDX"),
    C(PKG_FORCE_XPRESS, "ForceExpressInstall"),
    C(PKG_USERDIR_AUTH, "UserDirectoryAuth"),
    C(PKG_UPDATE_LDIF, "UpdateLdif"),
    C(PKG_START_PROGRAM, "StartProgram"),

    C(INF_SUFFIX, ".inf"),
    C(LOG_SUFFIX, ".log"),
    C(TESSAVINE_INF, "setup.inf"),
    C(INSTALL_INF, "install.inf"),
    C(UNINSTALL_INF, "uninstall.inf"),
    C(SETUP_DIR, "setup"),
    C(INSTALL_LOG, "setup.log"),

    C(SETUP_LOG_FATAL, "Fatal"),
    C(SETUP_LOG_START, "Start"),
    C(SETUP_LOG_SUCCESS, "Success"),
    C(SETUP_LOG_WARN, "Warning"),
    C(SETUP_LOG_INFO, "Info"),
    C(FATAL, "Fatal"),
    C(START, "Start"),
    C(SUCCESS, "Success"),
    C(WARN, "Warning"),
    C(INFO, "Info"),
};

#undef C

// Texts with %s are compared as templates, before anything is filled in. A new constant is covered
// only once it has a row.
TEST(TopologyConstants, EveryTextIsExact) {
    for (const Constant& c : kConstants) {
        // A null pointer ends the test here, while a wrong text lets the loop go on and report the
        // rest.
        ASSERT_NE(*c.value, nullptr) << c.name;
        EXPECT_STREQ(*c.value, c.expected) << c.name;
    }
}

using Owned = std::unique_ptr<char, decltype(&free)>;
// Takes over a malloc'd string. In own(...).get() inside an EXPECT the temporary lives until the
// end of the full expression, so the text is still valid while it is compared and is freed right
// after. For a null p nothing is freed, since unique_ptr does not call its deleter on null.
Owned own(char* p) { return Owned(p, &free); }

// Form returns its input unchanged when it already looks like a DN, here by a comma or by the ou=
// in ou=sales; otherwise it wraps the name, so even an empty one gives "ou=, o=QuorvaneRoot". The
// stripped column fits one rule: the text between the first two separators, each an = or a comma.
// In "ou=a , o=b" these are the = after ou and the comma, which leaves "a " with its blank. With
// fewer than two, as in ou=sales, the input comes back whole.
TEST(AdminDomainName, FormAndStrip) {
    struct Case {
        const char* in;
        const char* formed;
        const char* stripped;
    } const cases[] = {
        {"sales", "ou=sales, o=QuorvaneRoot", "sales"},
        {"", "ou=, o=QuorvaneRoot", ""},
        {"a,b", "a,b", "a,b"},  // a comma alone marks a DN; strip needs two separators
        {"ou=sales", "ou=sales", "ou=sales"},
        {"ou=sales, o=QuorvaneRoot", "ou=sales, o=QuorvaneRoot", "sales"},
        {"ou=a , o=b", "ou=a , o=b", "a "},
        {"ou=Sales Dept, o=x", "ou=Sales Dept, o=x", "Sales Dept"},
        {",,", ",,", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        // Each function exists under two names, and both must give the same result.
        EXPECT_STREQ(own(setupFormAdminDomainDN(c.in)).get(), c.formed);
        EXPECT_STREQ(own(formAdminDomainDN(c.in)).get(), c.formed);
        EXPECT_STREQ(own(setupStripAdminDomainDN(c.in)).get(), c.stripped);
        EXPECT_STREQ(own(stripAdminDomainDN(c.in)).get(), c.stripped);
    }
}

TEST(AdminDomainName, NullGivesNull) {
    // Null stays null, unlike an empty name, which form still wraps.
    EXPECT_EQ(setupFormAdminDomainDN(nullptr), nullptr);
    EXPECT_EQ(setupStripAdminDomainDN(nullptr), nullptr);
    EXPECT_EQ(formAdminDomainDN(nullptr), nullptr);
    EXPECT_EQ(stripAdminDomainDN(nullptr), nullptr);
}

TEST(AdminDomainName, StripUndoesForm) {
    // These names hold neither = nor a comma, so form wraps each one: x becomes "ou=x,
    // o=QuorvaneRoot" and strip takes x back out. A full DN such as "ou=Sales Dept, o=x" would not
    // survive the trip, since form leaves it alone and strip then cuts it to "Sales Dept".
    for (const char* name : {"sales", "Engineering West", "x", "a.b-c"}) {
        Owned dn = own(setupFormAdminDomainDN(name));
        EXPECT_STREQ(own(setupStripAdminDomainDN(dn.get())).get(), name);
    }
}

TEST(AdminDomainName, FollowsTheRootPointer) {
    const char* saved = DEFAULT_ROOT_DN;
    // Longer than the default, so a buffer sized for the usual root would be too short for the
    // result.
    DEFAULT_ROOT_DN = "o=a much longer configuration root than the default";
    Owned dn = own(setupFormAdminDomainDN("d"));
    // Restored before the check, so nothing later sees the changed root; EveryTextIsExact, for
    // one, expects the default. The string in dn is a copy of its own and keeps the long root.
    DEFAULT_ROOT_DN = saved;
    EXPECT_STREQ(dn.get(), "ou=d, o=a much longer configuration root than the default");
}

}  // namespace
