// The manual pages cannot fall behind the programs: each command screenfile
// lists has a page made from its --help, the main page carries the DOS
// switches, SNAP(1) holds every message SNAP.EXE can print and every switch
// its usage names, and screenfile(5) explains every field info prints.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include "command_support.h"

namespace screenfile {
namespace {

namespace fs = std::filesystem;
using test::contains;
using test::slurp;

// A page's text with roff's escaped hyphens and font changes taken out.
std::string page_text(const fs::path& page) {
    std::string text = slurp(page);
    for (const char* escape : {"\\fB", "\\fI", "\\fP", "\\fR"})
        for (size_t at; (at = text.find(escape)) != std::string::npos;) text.erase(at, 3);
    for (size_t at; (at = text.find("\\-")) != std::string::npos;) text.erase(at, 1);
    return text;
}

// Runs screenfile with its output in a folder of the running test's own.
test::Result screenfile(const std::string& args) {
    struct Folder {
        fs::path path = test::fresh_test_folder("man");
        ~Folder() { fs::remove_all(path); }
    };
    static const Folder dir;
    return test::run_shell("'" SCREENFILE_BIN "' " + args, dir.path);
}

// The commands of the top-level --help.
std::vector<std::string> commands() {
    std::string help = screenfile("--help").out;
    std::vector<std::string> names;
    size_t at = help.find("\nCommands:\n");
    std::string block = help.substr(at + 11, help.find("\n\n", at + 11) - at - 11);
    const std::regex line("(^|\n)  ([a-z]+) ");
    for (std::sregex_iterator it(block.begin(), block.end(), line), end; it != end; ++it)
        names.push_back((*it)[2]);
    return names;
}

TEST(ManualPages, EveryCommandHasAPageWithItsOptions) {
    std::vector<std::string> names = commands();
    ASSERT_GE(names.size(), 6u);
    std::string main_page = page_text(SCREENFILE_MAN_PAGE);
    for (const std::string& name : names) {
        fs::path page = fs::path(COMMAND_PAGES) / ("screenfile-" + name + ".1");
        ASSERT_TRUE(fs::exists(page)) << name;
        std::string text = page_text(page);
        std::string help = screenfile(name + " --help").out;
        std::regex option("(^|\n) +(-[a-z],)?(--[a-z][a-z0-9-]*)");
        for (std::sregex_iterator it(help.begin(), help.end(), option), end; it != end; ++it)
            EXPECT_TRUE(contains(text, (*it)[3].str())) << name << ": " << (*it)[3];
        EXPECT_TRUE(contains(main_page, "screenfile-" + name + " (1)") ||
                    contains(main_page, "screenfile-" + name + "\n"))
            << "screenfile(1) names screenfile-" << name << "(1)";
    }
    for (const char* part : {"DOS SWITCHES", ".B /T", ".B /K", ".B /N", ".B /F", "errorlevel 255"})
        EXPECT_TRUE(contains(main_page, part)) << part;
}

// The "$"-ended messages in SNAP.EXE (less the viewer it carries) and the
// switches its usage names.
TEST(ManualPages, SnapPageHoldsEveryMessageAndSwitch) {
    std::string snap = slurp(SNAP_EXE_PATH), stub = slurp(VIEWER_STUB_FILE);
    size_t at = snap.find(stub);
    ASSERT_NE(at, std::string::npos);
    snap.erase(at, stub.size());
    std::string page = page_text(fs::path(MAN_SOURCE) / "SNAP.1");
    std::regex message("[ -~]{6,}\r\n\\$");
    unsigned messages = 0;
    for (std::sregex_iterator it(snap.begin(), snap.end(), message), end; it != end; ++it, ++messages) {
        std::string text = it->str().substr(0, it->length() - 3);
        EXPECT_TRUE(contains(page, text)) << "SNAP(1) lacks: " << text;
        const std::regex option("/[A-Z][0-9]?");
        for (std::sregex_iterator o(text.begin(), text.end(), option); o != end; ++o)
            EXPECT_TRUE(contains(page, ".B " + o->str() + "\n")) << "no entry for " << o->str();
    }
    EXPECT_GT(messages, 10u);
}

TEST(ManualPages, FormatPageExplainsEveryFieldInfoPrints) {
    std::string page = page_text(fs::path(MAN_SOURCE) / "screenfile.5");
    test::Result info = screenfile("info '" DEMO_EXE "'");
    ASSERT_EQ(info.exit_code, 0) << info.err;
    for (size_t at = 0; at < info.out.size(); at = info.out.find('\n', at) + 1) {
        std::string field = info.out.substr(at, info.out.find(':', at) - at);
        EXPECT_TRUE(contains(page, field)) << "screenfile(5) does not explain " << field;
    }
    for (const char* part : {"1070h", "2000h", "AA00h", "C1h", "ScreenExtras"})
        EXPECT_TRUE(contains(page, part)) << part;
}

}  // namespace
}  // namespace screenfile
