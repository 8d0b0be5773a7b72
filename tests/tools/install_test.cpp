// screenfile installed on its own: cmake --install into a temporary prefix
// gives a program that makes working screen files with the viewer built into
// it, away from the build folder, SNAP.EXE (installed, and built into the
// program), the demo menu and its art, and the manual page made at build time.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "lib/error.h"
#include "lib/files.h"
#include "lib/reader.h"
#include "lib/test_screens.h"
#include "command_support.h"

namespace screenfile {
namespace {

namespace fs = std::filesystem;

using test::contains;
using test::Result;
using test::slurp;

class Installed : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = test::fresh_test_folder("install");
        fs::create_directories(dir_ / "work");
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs a command line in the work folder, without $SCREENFILE_STUB.
    Result shell(const std::string& command) const {
        return test::run_shell(
            "cd '" + (dir_ / "work").string() + "' && env -u SCREENFILE_STUB " + command, dir_);
    }

    fs::path prefix() const { return dir_ / "prefix"; }
    Result screenfile(const std::string& args) const {
        return shell("'" + (prefix() / "bin" / "screenfile").string() + "' " + args);
    }

    fs::path dir_;
};

TEST_F(Installed, MakesWorkingScreenFilesWithTheViewerBuiltIn) {
    Result install =
        shell("env -u DESTDIR '" CMAKE_COMMAND "' --install '" BUILD_DIR "' --prefix '" +
              prefix().string() + "'");
    ASSERT_EQ(install.exit_code, 0) << install.out << install.err;

    Result version = screenfile("--version");
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out, "screenfile " SCREENFILE_VERSION "\n");
    Result help = screenfile("make --help");
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_TRUE(contains(help.out, "\n  screenfile make ")) << help.out;

    Bytes viewer;
    try {
        viewer = read_file(VIEWER_STUB_FILE);
    } catch (const Error&) {
    }
    if (viewer.size() != STUB_BYTES) GTEST_SKIP() << "no DOS build: no viewer to build in";

    // The viewer's bytes are in the program itself (read whole: a sanitizer
    // build's program is larger than read_file takes).
    std::string text = slurp(prefix() / "bin" / "screenfile");
    Bytes program(text.begin(), text.end());
    EXPECT_NE(std::search(program.begin(), program.end(), viewer.begin(), viewer.end()),
              program.end());

    ScreenSpec spec = text_screen(80, 25, 'S', 0x1E);
    write_file_atomic((dir_ / "work" / "MENU.RAW").string(), spec.picture);
    Result made = screenfile(
        "make --raw MENU.RAW --layout text --mode 3 --columns 80 --lines 25 --bytes-per-line 80 "
        "-o MENU.EXE");
    ASSERT_EQ(made.exit_code, 0) << made.err;
    EXPECT_EQ(read_file((dir_ / "work" / "MENU.EXE").string()), build_screen_file(viewer, spec));

    Result shown = screenfile("show MENU.EXE --tail /T1 --plain");
    ASSERT_EQ(shown.exit_code, 0) << shown.err;
    EXPECT_TRUE(contains(shown.out, std::string(80, 'S') + "\n")) << shown.out;
    EXPECT_TRUE(shown.out.ends_with("exit code 0\n")) << shown.out;

    // SNAP.EXE beside the manual pages, and the same bytes from the program.
    Bytes snap = read_file(SNAP_EXE_PATH);
    EXPECT_EQ(read_file((prefix() / SCREENFILE_DATA_DIR / "SNAP.EXE").string()), snap);
    Result written = screenfile("snap -o SNAP.EXE");
    ASSERT_EQ(written.exit_code, 0) << written.err;
    EXPECT_EQ(written.out, "SNAP.EXE: " + std::to_string(snap.size()) + " bytes\n");
    EXPECT_EQ(read_file((dir_ / "work" / "SNAP.EXE").string()), snap);
    // The demo menu and its art, which make takes back to the same screen.
    Bytes demo = read_file((prefix() / SCREENFILE_DATA_DIR / "demo" / "DEMO.EXE").string());
    Result remade = screenfile("make '" + (prefix() / SCREENFILE_DATA_DIR / "demo" / "DEMO.ANS").string() +
                               "' -o AGAIN.EXE");
    ASSERT_EQ(remade.exit_code, 0) << remade.err;
    EXPECT_EQ(read_screen_file(read_file((dir_ / "work" / "AGAIN.EXE").string())).picture,
              read_screen_file(demo).picture);

    if (std::string(SCREENFILE_MAN_PAGE).empty()) return;
    EXPECT_EQ(slurp(prefix() / SCREENFILE_MAN_DIR / "screenfile.1"), slurp(SCREENFILE_MAN_PAGE));
}

TEST(ManPage, IsMadeFromTheHelpAtBuildTime) {
    if (std::string(SCREENFILE_MAN_PAGE).empty()) GTEST_SKIP() << "help2man was not found";
    std::string page = slurp(SCREENFILE_MAN_PAGE);
    EXPECT_TRUE(page.starts_with(".\\\" DO NOT MODIFY THIS FILE!")) << page.substr(0, 200);
    for (const char* part : {".TH SCREENFILE \"1\"", "screenfile " SCREENFILE_VERSION,
                             ".SH EXAMPLES", "screenfile make MENU.ANS", "screenfile info MENU.EXE",
                             "screenfile show MENU.EXE", "screenfile run MENU.EXE"})
        EXPECT_TRUE(contains(page, part)) << part;
}

}  // namespace
}  // namespace screenfile
