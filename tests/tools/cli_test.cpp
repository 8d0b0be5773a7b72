// The screenfile command as a user runs it: success, info output, and bad
// input that leaves no file behind.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "lib/files.h"
#include "lib/test_screens.h"

namespace screenfile {
namespace {

namespace fs = std::filesystem;

struct Result {
    int exit_code;
    std::string out, err;
};

class Cli : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("screenfile_cli_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        write("stub.bin", fake_stub());
        write("text.raw", text_screen(80, 25, 'A', 0x1E).picture);
        write("font8.bin", Bytes(256 * 8, 0x3C));
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    void write(const std::string& name, const Bytes& bytes) {
        write_file_atomic(path(name), bytes);
    }
    std::string slurp(const std::string& name) const {
        std::ifstream in(path(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // Runs screenfile in the fixture's folder with the given arguments.
    Result run(const std::string& args, const std::string& env = "") const {
        std::string command = "cd '" + dir_.string() + "' && " + env + " '" SCREENFILE_BIN "' " +
                              args + " >out.txt 2>err.txt";
        int status = std::system(command.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp("out.txt"), slurp("err.txt")};
    }

    std::set<std::string> files() const {
        std::set<std::string> names;
        for (auto& e : fs::directory_iterator(dir_)) names.insert(e.path().filename().string());
        names.erase("out.txt");
        names.erase("err.txt");
        return names;
    }

    fs::path dir_;
};

const std::string TEXT_MAKE =
    "make --raw text.raw --layout text --mode 3 --columns 80 --lines 25 --bytes-per-line 80 ";

TEST_F(Cli, MakesAFileThatInfoDescribes) {
    Result made = run(TEXT_MAKE +
                      "--mode-function 0x1234 --vesa-mode 10Ah --colour-select 21h "
                      "--font font8.bin --stub stub.bin -o OUT.EXE");
    ASSERT_EQ(made.exit_code, 0) << made.err;
    Result info = run("info OUT.EXE");
    ASSERT_EQ(info.exit_code, 0) << info.err;
    for (const char* line :
         {"layout_type: 33h (text)", "screen_mode: 03h", "colour_select: 21h", "screen_columns: 80",
          "line_count: 25", "bytes_per_line: 80", "colour_flag: 1", "mode_function: 1234h",
          "vesa_mode: 010Ah", "extras: yes", "palette_length: 0", "font_length: 2048",
          "font_blocks: 1", "decodes_exactly: yes", "limits_broken: 0"})
        EXPECT_NE(info.out.find(std::string(line) + "\n"), std::string::npos) << line;
}

TEST_F(Cli, ColourFlagFollowsTheModeUnlessGiven) {
    const std::pair<const char*, const char*> cases[] = {
        {"--mode 3", "colour_flag: 1"},
        {"--mode 7", "colour_flag: 0"},
        {"--mode 7 --colour", "colour_flag: 1"},
        {"--mode 3 --mono", "colour_flag: 0"},
    };
    for (auto [options, expected] : cases) {
        Result made =
            run("make --raw text.raw --layout text --columns 80 --lines 25 "
                "--bytes-per-line 80 -o A.EXE " +
                    std::string(options),
                "SCREENFILE_STUB=stub.bin");
        ASSERT_EQ(made.exit_code, 0) << options << ": " << made.err;
        EXPECT_NE(run("info A.EXE").out.find(expected), std::string::npos) << options;
    }
}

TEST_F(Cli, BadInputNamesTheProblemAndLeavesNoFile) {
    write("OLD.EXE", Bytes{'o', 'l', 'd'});
    write("short.raw", Bytes(3999));
    write("palette.bin", Bytes(786));
    write("font.bin", Bytes(2049));
    write("empty.bin", Bytes{});
    fs::create_directory(path("ADIR"));  // an output that cannot be replaced
    const std::string stub = " --stub stub.bin";
    struct Case {
        std::string args;
        std::string message;  // the one line on stderr
    };
    const Case cases[] = {
        {TEXT_MAKE + stub + " -o OUT.EXE --font missing.bin",
         "screenfile: missing.bin: cannot read: No such file or directory"},
        {"make --raw short.raw --layout text --mode 3 --columns 80 --lines 25 "
         "--bytes-per-line 80 -o OUT.EXE" +
             stub,
         "screenfile: short.raw: text picture is 3999 bytes, expected 4000"},
        {"make --raw text.raw --layout graphics --mode 3 --columns 80 --lines 25 "
         "--bytes-per-line 80 -o OUT.EXE" +
             stub,
         "screenfile: --layout: unknown layout 'graphics'"},
        {"make --raw text.raw --layout text --mode 3 --columns 80 --lines 25x "
         "--bytes-per-line 80 -o OUT.EXE" +
             stub,
         "screenfile: --lines: not a number: '25x'"},
        {"make --raw text.raw --layout text --mode 300 --columns 80 --lines 25 "
         "--bytes-per-line 80 -o OUT.EXE" +
             stub,
         "screenfile: --mode: 300 is out of range"},
        {TEXT_MAKE + stub + " -o no/such/dir/OUT.EXE",
         "screenfile: no/such/dir/OUT.EXE: cannot write"},
        {TEXT_MAKE + stub + " -o ADIR", "screenfile: ADIR: cannot write: Is a directory"},
        {"make --raw text.raw --layout text --mode 3 --columns 80 --lines 0 "
         "--bytes-per-line 80 -o OUT.EXE" +
             stub,
         "screenfile: OUT.EXE: line_count is 0"},
        {TEXT_MAKE + "--palette palette.bin -o OUT.EXE" + stub,
         "screenfile: palette.bin: palette is 786 bytes, at most 785"},
        {TEXT_MAKE + "--font font.bin -o OUT.EXE" + stub, "screenfile: font.bin: font is 2049"},
        {TEXT_MAKE + "--font font8.bin --font2 empty.bin -o OUT.EXE" + stub,
         "screenfile: empty.bin: font is empty"},
        {TEXT_MAKE + "--stub text.raw -o OUT.EXE", "screenfile: text.raw: not a viewer stub"},
        {TEXT_MAKE + "-o OLD.EXE --stub short.raw", "screenfile: short.raw: not a viewer stub"},
        {"info text.raw", "screenfile: text.raw: not an MZ executable"},
        {"info missing.exe", "screenfile: missing.exe: cannot read"},
    };
    for (const Case& c : cases) {
        Result r = run(c.args);
        EXPECT_EQ(r.exit_code, 1) << c.args;
        EXPECT_TRUE(r.err.starts_with(c.message)) << c.args << "\n got: " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(files(), (std::set<std::string>{"stub.bin", "text.raw", "font8.bin", "OLD.EXE",
                                                  "short.raw", "palette.bin", "font.bin", "ADIR",
                                                  "empty.bin"}))
            << c.args;
    }
    EXPECT_EQ(slurp("OLD.EXE"), "old");
}

TEST_F(Cli, UsageErrorsGiveUsageAndExitTwo) {
    for (const std::string& args : std::vector<std::string>{
             "", "frobnicate", "make --raw text.raw", TEXT_MAKE + "--bogus 1 -o X.EXE",
             TEXT_MAKE + "--colour --mono -o X.EXE --stub stub.bin", "info", "info a b"}) {
        Result r = run(args);
        EXPECT_EQ(r.exit_code, 2) << args;
        EXPECT_NE(r.err.find("usage:"), std::string::npos) << args;
        EXPECT_FALSE(fs::exists(path("X.EXE"))) << args;
    }
}

TEST_F(Cli, InfoReportsABrokenFile) {
    Bytes file = build_screen_file(fake_stub(), text_screen(80, 25));
    put16(file, layout::FILE_CODE_START + layout::SCREEN_HEADER + layout::HDR_LINE_COUNT, 60000);
    write("BROKEN.EXE", file);
    Result r = run("info BROKEN.EXE");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    for (const char* line : {"line_count: 60000", "decodes_exactly: no",
                             "decode_problem: stream ends in line 25 of 60000", "limit: text rows"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
}

}  // namespace
}  // namespace screenfile
