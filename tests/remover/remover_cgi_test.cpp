/*
 * Runs the remover as a CGI program and checks what it answers and what it leaves on disk. A test
 * builds a scratch ServerRoot, describes the request through environment variables and standard
 * input, and passes both to runRemover, which waits for the program to end. It then compares the
 * exit status and the whole standard output, and looks at the files and processes that should be
 * gone or untouched. The table tests make a new ServerRoot for each row, so no row sees what
 * another one removed. The root must outlive the checks, because its destructor kills the
 * processes and deletes the tree.
 */
#include "RemoverRun.h"

#include <gtest/gtest.h>

using removertest::pathExists;
using removertest::runRemover;
using removertest::ServerRoot;

namespace {
// The blank line ends the CGI header. Error answers are expected after it as well, so the tests
// put this in front of each output they compare.
const std::string kHeader = "Content-type: text/html\n\n";
// The first path segment names the server. It can supply the instance when the query gives none,
// and it must agree with the query when both are there.
const std::string kScript = "/slapd-a/Tasks/Operation/Remove";

// The name goes in unescaped, so this fits names without HTML special characters.
std::string removed(const std::string& name) { return "Server " + name + " was successfully removed\nVRC_STATUS: 0\n"; }
}  // namespace

// The instance may be named by the query, by the POST body or by SCRIPT_NAME alone. A second
// instance with a live process stands beside it to show that the removal stays within the one
// named.
TEST(CgiMode, RequestsThatRemoveTheInstance) {
    // The POST row counts on CONTENT_LENGTH: "InstanceName=" is 13 characters and "slapd-a" 7, so
    // 20 ends the body just before TRAILING. Reading to the end of the input would give the name
    // slapd-aTRAILING.
    struct Case {
        const char* label;
        std::vector<std::string> args;
        std::map<std::string, std::string> env;  // WARBLET_ROOT is added
        std::string input;
    } cases[] = {
        {"GET with query",
         {},
         {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", "InstanceName=slapd-a"}, {"SCRIPT_NAME", kScript}},
         ""},
        {"GET with empty query", {}, {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", ""}, {"SCRIPT_NAME", kScript}}, ""},
        {"GET without query", {}, {{"REQUEST_METHOD", "GET"}, {"SCRIPT_NAME", kScript}}, ""},
        {"POST body",
         {},
         {{"REQUEST_METHOD", "POST"}, {"CONTENT_LENGTH", "20"}, {"SCRIPT_NAME", kScript}},
         "InstanceName=slapd-aTRAILING"},
        {"escaped name",
         {},
         {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", "InstanceName=slapd%2Da"}, {"SCRIPT_NAME", kScript}},
         ""},
        {"query without script name", {}, {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", "InstanceName=slapd-a"}}, ""},
    };
    for (auto& c : cases) {
        ServerRoot sr;
        sr.addInstance("slapd-a");
        sr.addInstance("slapd-b");
        pid_t other = sr.run("slapd-b");
        // The root has a new path for each row, so it can be filled in only here; that is why the
        // loop takes its rows by non-const reference.
        c.env["WARBLET_ROOT"] = sr.root();
        auto r = runRemover(c.args, c.env, c.input);
        EXPECT_EQ(r.status, 0) << c.label << "\n" << r.err;
        EXPECT_EQ(r.out, kHeader + removed("slapd-a")) << c.label;
        EXPECT_EQ(r.err, "") << c.label;
        EXPECT_FALSE(pathExists(sr.instance("slapd-a"))) << c.label;
        EXPECT_TRUE(pathExists(sr.instance("slapd-b") + "/db/sub/f")) << c.label;
        // This process is still running and its files are in place, so neither the stop nor the
        // delete reached slapd-b.
        EXPECT_TRUE(sr.alive(other)) << c.label;
    }
}

TEST(CgiMode, StopsTheRunningInstanceFirst) {
    ServerRoot sr;
    sr.addInstance("slapd-a");
    pid_t server = sr.run("slapd-a");
    auto r = runRemover({}, {{"REQUEST_METHOD", "GET"},
                             {"QUERY_STRING", "InstanceName=slapd-a"},
                             {"SCRIPT_NAME", kScript},
                             {"WARBLET_ROOT", sr.root()}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kHeader + removed("slapd-a"));
    // alive() does not wait, so the process must have ended by the time the remover returned. This
    // call also reaps it.
    EXPECT_FALSE(sr.alive(server));
    EXPECT_FALSE(pathExists(sr.instance("slapd-a")));
}

// The method is matched with its case, so "get" is no request. Unset and empty are told apart in
// the answer: the first shows as <undefined>, the second as nothing after the equals sign.
TEST(CgiMode, MethodsThatAreNotARequest) {
    struct Case {
        const char* method;  // null: unset
        const char* shown;
    } cases[] = {{"get", "get"}, {nullptr, "<undefined>"}, {"PUT", "PUT"}, {"", ""}};
    for (const auto& c : cases) {
        ServerRoot sr;
        sr.addInstance("slapd-a");
        std::map<std::string, std::string> env{
            {"QUERY_STRING", "InstanceName=slapd-a"}, {"SCRIPT_NAME", kScript}, {"WARBLET_ROOT", sr.root()}};
        // A null method leaves the variable out of the environment altogether; an empty string
        // would be a different case.
        if (c.method)
            env["REQUEST_METHOD"] = c.method;
        auto r = runRemover({}, env);
        // The exit status is 1 although the answer carries VRC_STATUS 7; the two numbers are
        // separate, so both are checked.
        EXPECT_EQ(r.status, 1) << c.shown;
        // the query string is never read on this path
        EXPECT_EQ(r.out, kHeader + "VRC_ErrInfo: ErrorString: REQUEST_METHOD=" + c.shown +
                             ",QUERY_STRING=<undefined>\n\nVRC_STATUS: 7\n");
        EXPECT_TRUE(pathExists(sr.instance("slapd-a") + "/db/sub/f"));
    }
}

TEST(CgiMode, ServerThatDoesNotStopIsNotDeleted) {
    ServerRoot sr;
    sr.addInstance("slapd-a");
    // No process is started here. The text stands where a process id belongs, so the remover
    // cannot tell whether a server runs and has to give up before deleting.
    std::ofstream(sr.instance("slapd-a") + "/logs/pid") << "not a pid\n";
    auto r = runRemover({}, {{"REQUEST_METHOD", "GET"},
                             {"QUERY_STRING", "InstanceName=slapd-a"},
                             {"SCRIPT_NAME", kScript},
                             {"WARBLET_ROOT", sr.root()}});
    EXPECT_EQ(r.status, 1);
    // The same reason goes to both outputs: the HTML answer puts it after VRC_ErrInfo, standard
    // error adds that nothing was stopped or removed.
    std::string why = "the server slapd-a cannot be stopped safely: the pid file " + sr.instance("slapd-a") +
                      "/logs/pid does not hold a process id";
    EXPECT_EQ(r.out, kHeader + "VRC_ErrInfo: " + why + "\nVRC_STATUS: 1\n");
    EXPECT_EQ(r.err, "Error: " + why + "; nothing was stopped or removed\n");
    EXPECT_TRUE(pathExists(sr.instance("slapd-a") + "/db/sub/f"));
}

// In the NUL rows the message shows just "slapd-a", as the decoded name is cut at the NUL when
// printed. The check must still see the whole name: judged by the cut text, it would be valid,
// match SCRIPT_NAME and be removed.
TEST(CgiMode, UnsafeTargetsAreRefused) {
    struct Case {
        const char* label;
        std::string query, post, script;  // empty script: unset
        std::string root;                 // "@": the sandbox's root; "": unset
        std::string reason;
    } cases[] = {
        {"dot-dot name", "InstanceName=..", "", "/../Tasks/Operation/Remove", "@",
         "the instance identifier \"..\" is not a single directory name"},
        {"dot name", "InstanceName=.", "", "/./Tasks/Operation/Remove", "@",
         "the instance identifier \".\" is not a single directory name"},
        {"slash in name", "InstanceName=slapd-a%2F..%2F..", "", kScript, "@",
         "the instance identifier \"slapd-a/../..\" is not a single directory name"},
        {"NUL in name", "InstanceName=slapd-a%00x", "", kScript, "@",
         "the instance identifier \"slapd-a\" is not a single directory name"},
        {"empty name", "InstanceName=", "", kScript, "@",
         "the instance identifier \"\" is not a single directory name"},
        {"empty script name", "", "", "//Tasks/Operation/Remove", "@",
         "the instance identifier \"\" is not a single directory name"},
        {"POST dot-dot", "", "InstanceName=..", "/../Tasks/Operation/Remove", "@",
         "the instance identifier \"..\" is not a single directory name"},
        {"POST NUL in name", "", "InstanceName=slapd-a%00x", kScript, "@",
         "the instance identifier \"slapd-a\" is not a single directory name"},
        {"relative root", "InstanceName=slapd-a", "", kScript, "root", "WARBLET_ROOT \"root\" is not an absolute path"},
        {"no root", "InstanceName=slapd-a", "", kScript, "", "WARBLET_ROOT \"<undefined>\" is not an absolute path"},
        {"other server", "InstanceName=slapd-b", "", kScript, "@",
         "the instance \"slapd-b\" is not the server named by SCRIPT_NAME (\"slapd-a\")"},
    };
    for (const auto& c : cases) {
        ServerRoot sr;
        sr.addInstance("slapd-a");
        sr.addInstance("slapd-b");
        pid_t server = sr.run("slapd-a");
        // A row with a post body is sent as POST, all others as GET, including the row that names
        // its instance by the script name alone.
        std::map<std::string, std::string> env{{"REQUEST_METHOD", c.post.empty() ? "GET" : "POST"}};
        // An empty field means the variable is not set at all. A query that is set but has an
        // empty name is written "InstanceName=", which is a case of its own.
        if (!c.query.empty())
            env["QUERY_STRING"] = c.query;
        if (!c.post.empty())
            env["CONTENT_LENGTH"] = std::to_string(c.post.size());
        if (!c.script.empty())
            env["SCRIPT_NAME"] = c.script;
        // The "@" stands for a path that is not known until the sandbox exists; other text, such
        // as the relative "root", is passed on as written.
        if (c.root == "@")
            env["WARBLET_ROOT"] = sr.root();
        else if (!c.root.empty())
            env["WARBLET_ROOT"] = c.root;
        auto r = runRemover({}, env, c.post);
        EXPECT_EQ(r.status, 1) << c.label;
        EXPECT_EQ(r.out, kHeader + "VRC_ErrInfo: " + c.reason + "\nVRC_STATUS: 1\n") << c.label;
        EXPECT_EQ(r.err, "Error: " + c.reason + "; nothing was stopped or removed\n") << c.label;
        // A live slapd-a shows that the refusal came before the stop, not just before the delete.
        EXPECT_TRUE(sr.alive(server)) << c.label;
        EXPECT_TRUE(pathExists(sr.instance("slapd-a") + "/db/sub/f")) << c.label;
        EXPECT_TRUE(pathExists(sr.instance("slapd-b") + "/config")) << c.label;
        // This file lies next to the server root. Both ".." and "slapd-a/../.." lead from the root
        // to the directory that holds it, so a removal that followed them would take it along.
        EXPECT_TRUE(pathExists(sr.base() + "/beside")) << c.label;
    }
}

// Answered as an error: a request that names nothing has removed nothing.
TEST(CgiMode, RequestThatNamesNoInstanceRemovesNothing) {
    // No row sets SCRIPT_NAME, because its first segment would name an instance and the request
    // would then be carried out.
    struct Case {
        const char* label;
        std::map<std::string, std::string> env;  // WARBLET_ROOT is added
        std::string input;
    } cases[] = {
        {"GET without query", {{"REQUEST_METHOD", "GET"}}, ""},
        {"GET with other variables", {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", "Other=slapd-a"}}, ""},
        {"POST without the variable", {{"REQUEST_METHOD", "POST"}}, "Other=slapd-a"},
    };
    for (auto& c : cases) {
        ServerRoot sr;
        sr.addInstance("slapd-a");
        // The process gives the refusal something to leave running; without it, a needless stop
        // would go unnoticed.
        pid_t server = sr.run("slapd-a");
        c.env["WARBLET_ROOT"] = sr.root();
        auto r = runRemover({}, c.env, c.input);
        EXPECT_EQ(r.status, 1) << c.label << "\n" << r.err;
        EXPECT_EQ(r.out, kHeader + "VRC_ErrInfo: the request names no instance\nVRC_STATUS: 1\n") << c.label;
        EXPECT_EQ(r.err, "Error: the request names no instance; nothing was stopped or removed\n") << c.label;
        EXPECT_TRUE(sr.alive(server)) << c.label;
        EXPECT_TRUE(pathExists(sr.instance("slapd-a") + "/db/sub/f")) << c.label;
    }
}

TEST(CgiMode, InstallRootsThatAreNotDirectories) {
    // Nothing can run from them and nothing is deleted; the run still succeeds.
    struct Case {
        const char* label;
        std::string make;  // shell command run in the server root
    } cases[] = {
        {"plain file", "echo data > slapd-a"},
        {"missing", "true"},
        {"link to a file", "echo data > ../target && ln -s ../target slapd-a"},
    };
    for (const auto& c : cases) {
        ServerRoot sr;
        // The command runs inside the root, so "../target" is written beside it. The link holds
        // the same relative path, which resolves from the link's own directory and so reaches the
        // same file.
        ASSERT_EQ(system(("cd '" + sr.root() + "' && " + c.make).c_str()), 0) << c.label;
        auto r = runRemover({}, {{"REQUEST_METHOD", "GET"},
                                 {"QUERY_STRING", "InstanceName=slapd-a"},
                                 {"SCRIPT_NAME", kScript},
                                 {"WARBLET_ROOT", sr.root()}});
        EXPECT_EQ(r.status, 0) << c.label << "\n" << r.err;
        EXPECT_EQ(r.out, kHeader + removed("slapd-a")) << c.label;
        EXPECT_EQ(r.err, "") << c.label;
        // Reading follows a link, so for that row this shows that both the link and its target
        // survived. For the missing row the text must be empty; the other two keep "data" although
        // the answer says removed.
        EXPECT_EQ(removertest::readFile(sr.instance("slapd-a")), c.make == "true" ? "" : "data\n") << c.label;
    }
}

TEST(CgiMode, TextFromTheRequestIsNoMarkup) {
    // The HTML answer shows it as text; standard error shows it as it came.
    const std::string img = "<img src=x onerror=alert('&\"')>";
    // All five special characters occur: the angle brackets, the ampersand and both kinds of
    // quote. The ampersand must be escaped once only: '&" becomes &#39;&amp;&quot;, not &amp;#39;
    // and so on.
    const std::string imgHtml = "&lt;img src=x onerror=alert(&#39;&amp;&quot;&#39;)&gt;";
    struct Case {
        // In the queries "+" stands for a space and %3C for "<", so the text is decoded first and
        // escaped again only for the HTML answer.
        const char* label;
        std::map<std::string, std::string> env;  // WARBLET_ROOT is added unless given
        std::string instance;                    // made in the server root
        int status;
        std::string out, err;                    // after the header; err empty: none
    } cases[] = {
        {"removed",
         {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", "InstanceName=%3Cimg+src%3Dx+onerror%3Dalert('%26%22')%3E"}},
         img, 0, "Server " + imgHtml + " was successfully removed\nVRC_STATUS: 0\n", ""},
        {"refused identifier",
         {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", "InstanceName=%3Cb%3E/x"}}, "", 1,
         "VRC_ErrInfo: the instance identifier \"&lt;b&gt;/x\" is not a single directory name\nVRC_STATUS: 1\n",
         "Error: the instance identifier \"<b>/x\" is not a single directory name; nothing was stopped or removed\n"},
        {"script name of another server",
         {{"REQUEST_METHOD", "GET"},
          {"QUERY_STRING", "InstanceName=slapd-a"},
          {"SCRIPT_NAME", "/<i>\"x'/Tasks/Operation/Remove"}},
         "slapd-a", 1,
         "VRC_ErrInfo: the instance \"slapd-a\" is not the server named by SCRIPT_NAME (\"&lt;i&gt;&quot;x&#39;\")\n"
         "VRC_STATUS: 1\n",
         "Error: the instance \"slapd-a\" is not the server named by SCRIPT_NAME (\"<i>\"x'\"); nothing was stopped or "
         "removed\n"},
        {"server root",
         {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", "InstanceName=slapd-a"}, {"WARBLET_ROOT", "a<b>"}}, "slapd-a", 1,
         "VRC_ErrInfo: WARBLET_ROOT \"a&lt;b&gt;\" is not an absolute path\nVRC_STATUS: 1\n",
         "Error: WARBLET_ROOT \"a<b>\" is not an absolute path; nothing was stopped or removed\n"},
        {"method", {{"REQUEST_METHOD", "<script>"}}, "", 1,
         "VRC_ErrInfo: ErrorString: REQUEST_METHOD=&lt;script&gt;,QUERY_STRING=<undefined>\n\nVRC_STATUS: 7\n", ""},
        {"content length", {{"REQUEST_METHOD", "POST"}, {"CONTENT_LENGTH", "<1>"}}, "", 1,
         "VRC_ErrInfo: ErrorString: the request body could not be read as CONTENT_LENGTH=&lt;1&gt; gives it\n\n"
         "VRC_STATUS: 7\n",
         ""},
    };
    for (auto& c : cases) {
        ServerRoot sr;
        if (!c.instance.empty())
            sr.addInstance(c.instance);
        // emplace leaves an existing key alone, so the row that brings its own WARBLET_ROOT,
        // "a<b>", keeps it; assigning through the index would overwrite it.
        c.env.emplace("WARBLET_ROOT", sr.root());
        auto r = runRemover({}, c.env);
        EXPECT_EQ(r.status, c.status) << c.label << "\n" << r.err;
        EXPECT_EQ(r.out, kHeader + c.out) << c.label;
        if (!c.err.empty()) {
            EXPECT_EQ(r.err, c.err) << c.label;
        }
        if (!c.instance.empty()) {
            // One comparison serves both outcomes: a refused row must still have its config file,
            // and a row with status 0 must not.
            EXPECT_EQ(pathExists(sr.instance(c.instance) + "/config"), c.status != 0) << c.label;
        }
    }
}
