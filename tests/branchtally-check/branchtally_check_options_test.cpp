// The command line and the settings read by the plug-in's own rules.
#include "branchtally-check/Options.h"
#include "branchtally-check/Settings.h"

#include <gtest/gtest.h>

namespace {

using btcheck::Mode;
using btcheck::Options;
using btcheck::PasswordFrom;

// Turns argument lists into the tool's parsed options and settings, and compares either the
// resulting fields or a fragment of the error text. This helper puts a program name in front, as
// parsing expects of an argv, and passes pointers into its own copy of the strings, which lives
// until the call returns. The accepted command lines are checked field by field; the refused ones
// run through tables whose rows pair an input with the words its error must contain. The settings
// tests call their reader directly, without going through the command line.
bool parse(std::vector<std::string> args, Options* o, std::string* error) {
    std::vector<const char*> argv = {"branchtally-check"};
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    return btcheck::parseOptions(static_cast<int>(argv.size()), argv.data(), o, error);
}

TEST(CheckOptions, ClientToolFormsAndModes) {
    Options o;
    std::string error;
    // Mixes the accepted spellings: a value attached to its letter (-Dcn=a,o=t), in the next
    // argument, or after "=". The "--" ends the options, so "-odd" lands among the settings
    // instead of being refused as unknown.
    ASSERT_TRUE(parse({"-x", "-H", "ldapi://%2Ftmp%2Fs", "-Dcn=a,o=t", "-w", "pw", "-ZZ", "-b", "o=t", "--fix",
                       "--settle=0.5", "--rounds", "4", "--timeout", "7", "--page-size=50", "counter=c", "--", "-odd"},
                      &o, &error))
        << error;
    // The URI is kept as typed, with its percent escapes undecoded.
    EXPECT_EQ("ldapi://%2Ftmp%2Fs", o.uri);
    EXPECT_EQ("cn=a,o=t", o.bindDN);
    EXPECT_EQ(PasswordFrom::Argument, o.passwordFrom);
    EXPECT_EQ("pw", o.password);
    EXPECT_TRUE(o.startTls);
    EXPECT_EQ("o=t", o.base);
    EXPECT_EQ(Mode::Fix, o.mode);
    EXPECT_DOUBLE_EQ(0.5, o.settleSeconds);
    EXPECT_EQ(4, o.rounds);
    EXPECT_EQ(7, o.timeoutSeconds);
    EXPECT_EQ(50, o.pageSize);
    EXPECT_EQ((std::vector<std::string>{"counter=c", "-odd"}), o.settings);

    Options y;
    // Letters can be bundled: -xy is -x followed by -y, and -y takes the next argument as its file
    // name.
    ASSERT_TRUE(parse({"-xy", "/f", "--dry-run", "--progress"}, &y, &error)) << error;
    EXPECT_EQ(PasswordFrom::File, y.passwordFrom);
    EXPECT_EQ("/f", y.passwordFile);
    EXPECT_EQ(Mode::DryRun, y.mode);
    EXPECT_TRUE(y.progress);
    EXPECT_FALSE(y.sasl);

    // The SASL options of the client tools; any of them asks for SASL.
    Options s;
    // In -QY only the last letter takes a value, so EXTERNAL belongs to -Y.
    ASSERT_TRUE(parse(
        {"-QY", "EXTERNAL", "-Uada", "-R", "EXAMPLE", "-X", "dn:cn=a,o=t", "-O", "minssf=0", "--scan-limit", "60"}, &s,
        &error))
        << error;
    EXPECT_TRUE(s.sasl);
    EXPECT_TRUE(s.saslQuiet);
    EXPECT_EQ("EXTERNAL", s.saslMechanism);
    EXPECT_EQ("ada", s.authcid);
    EXPECT_EQ("EXAMPLE", s.realm);
    EXPECT_EQ("dn:cn=a,o=t", s.authzid);
    EXPECT_EQ("minssf=0", s.secprops);
    EXPECT_EQ(60, s.scanLimitSeconds);
    Options quiet;
    ASSERT_TRUE(parse({"-Q"}, &quiet, &error)) << error;
    EXPECT_TRUE(quiet.sasl);
}

TEST(CheckOptions, RefusedCommandLines) {
    // Each row gives one command line and a part of the error it must cause. The numeric rows
    // cover zero, trailing characters, a negative number, "nan" and a value too large for a 32-bit
    // int; "-1" after --settle is read as its value, not as another option.
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"-b"}, "-b needs a value"},
        {{"-q"}, "unknown option -q"},
        {{"--nope"}, "unknown option --nope"},
        {{"--fix=1"}, "--fix takes no value"},
        {{"--timeout"}, "--timeout needs a value"},
        {{"--timeout", "0"}, "--timeout wants"},
        {{"--timeout", "1x"}, "--timeout wants"},
        {{"--settle", "-1"}, "--settle wants"},
        {{"--settle", "nan"}, "--settle wants"},
        {{"--settle", "1\n-x"}, "not \"1\\x0a-x\""},  // the error stays one line
        {{"--rounds", "1"}, "--rounds wants"},
        {{"--page-size", "99999999999"}, "--page-size wants"},
        {{"--fix", "--dry-run"}, "exclude each other"},
        {{"-w", "secret", "-W"}, "exclude each other"},
        {{"-x", "-Y", "EXTERNAL"}, "exclude each other"},
        {{"-Q", "-x"}, "exclude each other"},
        {{"-Y"}, "-Y needs a value"},
        {{"--scan-limit", "0"}, "--scan-limit wants"},
    };
    for (const auto& c : cases) {
        Options o;
        std::string error;
        EXPECT_FALSE(parse(c.args, &o, &error)) << c.args[0];
        EXPECT_NE(std::string::npos, error.find(c.says)) << error;
        // The row with -w carries the password "secret", which must not be echoed in the error.
        EXPECT_EQ(std::string::npos, error.find("secret"));
    }
}

// The plug-in's reading: a key is a name or a leading part of one, first
// name wins, later arguments win, an argument without "=" is refused.
TEST(CheckSettings, ReadAsThePluginReadsItsLine) {
    // In the second row "counter" begins two names and goes to the first, counterAttribute, while
    // "counterO" fits only counterObjectClass. In the third the empty key begins every name, so it
    // also means counterAttribute, and "r=p=q" is split at its first "=", giving "p=q". In the
    // last, m replaces n, and the keys that match no name, including one that differs only in case
    // and one that is too long, are ignored.
    const struct {
        std::vector<std::string> args;
        const char *attribute, *counterClass, *requiredClass;
    } cases[] = {
        {{"counterAttribute=n", "counterObjectClass=b", "requiredObjectClass=p"}, "n", "b", "p"},
        {{"counter=n", "counterO=b", "required=p"}, "n", "b", "p"},
        {{"=n", "counterObjectClass=b", "r=p=q"}, "n", "b", "p=q"},
        {{"counterAttribute=n", "counterObjectClass=b", "requiredObjectClass=p", "counterAttribute=m", "foo=x",
          "counterattribute=y", "counterAttributes=z"},
         "m",
         "b",
         "p"},
    };
    for (const auto& c : cases) {
        btcheck::Settings s;
        std::string error;
        ASSERT_TRUE(btcheck::readSettings(c.args, &s, &error)) << error;
        EXPECT_EQ(c.attribute, s.counterAttribute);
        EXPECT_EQ(c.counterClass, s.counterObjectClass);
        EXPECT_EQ(c.requiredClass, s.requiredObjectClass);
    }
    // A setting that is absent and one given with an empty value are refused with different words.
    // The shortened key "counter=" is reported under its full name.
    const struct {
        std::vector<std::string> args;
        const char* says;
    } refused[] = {
        {{}, "missing setting: counterAttribute, counterObjectClass, requiredObjectClass"},
        {{"counterAttribute=n", "counterObjectClass=b"}, "missing setting: requiredObjectClass"},
        {{"counterAttribute=n", "comment", "counterObjectClass=b", "requiredObjectClass=p"}, "\"comment\""},
        {{"counterAttribute=n", "counterObjectClass=", "requiredObjectClass=p"}, "counterObjectClass is empty"},
        {{"counterAttribute=n", "counterObjectClass=b", "requiredObjectClass="}, "requiredObjectClass is empty"},
        {{"counter=", "counterObjectClass=b", "requiredObjectClass=p"}, "counterAttribute is empty"},
        {{"counterAttribute=n", "counterObjectClass=" + std::string(1012, 'c'), "requiredObjectClass=p"},
         "longer than the plug-in accepts"},
    };
    for (const auto& c : refused) {
        btcheck::Settings s;
        std::string error;
        EXPECT_FALSE(btcheck::readSettings(c.args, &s, &error));
        EXPECT_NE(std::string::npos, error.find(c.says)) << error;
    }
    // The other side of the length limit: 1011 characters are accepted, while the 1012 in the
    // table above are refused.
    btcheck::Settings longest;
    std::string error;
    EXPECT_TRUE(btcheck::readSettings(
        {"counterAttribute=n", "counterObjectClass=" + std::string(1011, 'c'), "requiredObjectClass=p"}, &longest,
        &error))
        << error;
}

}  // namespace
