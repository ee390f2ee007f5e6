/*
 * Checks that the version is read out of slapd's banner text and then compared whole with the one
 * the overlay was built for. Banners without a version, a null pointer among them, must read as no
 * version rather than fail.
 */
#include "plugins/branchtally/overlay/VersionCheck.h"

#include <gtest/gtest.h>

namespace {

using branchtally::overlay::runningVersion;
using branchtally::overlay::versionMismatch;

const char kBanner[] =
    "@(#) $OpenLDAP: slapd 2.5.13+dfsg-5 (Feb  8 2023 01:56:12) $\n\tDebian OpenLDAP Maintainers <x@y>\n";

TEST(OverlayVersion, ReadsThePackageVersionOfTheBanner) {
    struct Row {
        const char* banner;
        const char* version;
    } rows[] = {
        {kBanner, "2.5.13+dfsg-5"},
        {"@(#) $OpenLDAP: slapd 2.6.7 (Jan  1 2024) $", "2.6.7"},
        {"no version here", ""},
        {"", ""},
        {nullptr, ""},
    };
    for (const Row& r : rows)
        EXPECT_EQ(runningVersion(r.banner), r.version) << (r.banner ? r.banner : "(null)");
}

TEST(OverlayVersion, AcceptsOnlyTheVersionBuiltFor) {
    EXPECT_EQ(versionMismatch("2.5.13+dfsg-5", kBanner), "");
    // The message has to name both versions, the one built for and the one running.
    std::string other = versionMismatch("2.5.13+dfsg-6", kBanner);
    EXPECT_NE(other.find("built for slapd 2.5.13+dfsg-6"), std::string::npos) << other;
    EXPECT_NE(other.find("this is slapd 2.5.13+dfsg-5"), std::string::npos) << other;
    // a prefix of the running version is another version
    EXPECT_NE(versionMismatch("2.5.13", kBanner), "");
    // A banner that yields no version counts as a mismatch.
    EXPECT_NE(versionMismatch("2.5.13+dfsg-5", "garbage"), "");
}

}  // namespace
