// The screenfile command as a user runs it: success, info output, art, help,
// the viewer stub it takes, and bad input that leaves no file behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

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

// Each test works in its own folder, which holds a stub, a raw text picture and a font before the
// test body starts. Tests that compare the whole folder listing count these three files too, so
// adding one here changes their expected sets.
class Cli : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = test::fresh_test_folder("cli");
        write("stub.bin", fake_stub());
        // 80 x 25 cells of two bytes make 4000 bytes, the size that the options in TEXT_MAKE call
        // for.
        write("text.raw", text_screen(80, 25, 'A', 0x1E).picture);
        write("font8.bin", Bytes(256 * 8, 0x3C));
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Gives the test itself a full path. The command is given bare names instead, since run
    // changes into the folder first, and so its messages can be matched against those names.
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    void write(const std::string& name, const Bytes& bytes) {
        write_file_atomic(path(name), bytes);
    }
    std::string slurp(const std::string& name) const { return test::slurp(path(name)); }

    // Runs screenfile in the fixture's folder with the given arguments.
    Result run(const std::string& args, const std::string& env = "") const {
        // The env text goes in front of the program, so it can be an assignment or a whole "env -u
        // NAME" prefix. The arguments reach the shell unquoted, which lets tests use redirections
        // but means that a name with special characters must bring its own quotes.
        return test::run_shell(
            "cd '" + dir_.string() + "' && " + env + " '" SCREENFILE_BIN "' " + args, dir_);
    }

    // The full set of names lets a test notice any file left behind, a temporary one included, and
    // not just an unwanted output.
    std::set<std::string> files() const { return test::folder_files(dir_); }

    fs::path dir_;
};

// Turns a failed read into empty bytes, so that a viewer that was never built shows up as a stub
// of the wrong size instead of ending the test with an exception.
Bytes read_file_or_empty(const std::string& name) {
    try {
        return read_file(name);
    } catch (const Error&) {
        return {};
    }
}

// Ends in a space so that further options can be appended directly. It names neither a stub nor an
// output, which each test adds or leaves out on purpose.
const std::string TEXT_MAKE =
    "make --raw text.raw --layout text --mode 3 --columns 80 --lines 25 --bytes-per-line 80 ";

TEST_F(Cli, MakesAFileThatInfoDescribes) {
    // Numbers are given in both hexadecimal forms, 0x1234 and 10Ah, while info prints them in the
    // second form padded to the field's width, so 10Ah comes back as 010Ah.
    Result made = run(TEXT_MAKE +
                      "--mode-function 0x1234 --vesa-mode 10Ah --colour-select 21h "
                      "--font font8.bin --stub stub.bin -o OUT.EXE");
    ASSERT_EQ(made.exit_code, 0) << made.err;
    Result info = run("info OUT.EXE");
    ASSERT_EQ(info.exit_code, 0) << info.err;
    // Each expected line is searched together with its newline, so "font_blocks: 1" cannot be
    // satisfied by a longer number. The font length of 2048 is 256 characters of 8 bytes.
    for (const char* line :
         {"layout_type: 33h (text)", "screen_mode: 03h", "colour_select: 21h", "screen_columns: 80",
          "line_count: 25", "bytes_per_line: 80", "colour_flag: 1", "mode_function: 1234h",
          "vesa_mode: 010Ah", "extras: yes", "palette_length: 0", "font_length: 2048",
          "font_blocks: 1", "decodes_exactly: yes", "limits_broken: 0"})
        EXPECT_NE(info.out.find(std::string(line) + "\n"), std::string::npos) << line;
}

TEST_F(Cli, ColourFlagFollowsTheModeUnlessGiven) {
    // Mode 7 is the monochrome text mode, so it clears the flag by default. The last two cases
    // check that an explicit option wins over the mode in either direction.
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
    // An output that already exists: the case that writes to it fails on its stub, and the old
    // content must survive, as checked after the loop.
    write("OLD.EXE", Bytes{'o', 'l', 'd'});
    // The bad inputs miss by as little as possible: one byte short of 4000, one over the palette
    // limit of 785, and one over a font of 256 * 8.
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
    // Each message must name the file at fault, which is the input where an input is wrong. A line
    // count of 0 comes from the options, so there the output is named.
    const Case cases[] = {
        {TEXT_MAKE + stub + " -o OUT.EXE --font missing.bin",
         "screenfile: missing.bin: cannot read: No such file or directory"},
        {"make --raw short.raw --layout text --mode 3 --columns 80 --lines 25 "
         "--bytes-per-line 80 -o OUT.EXE" +
             stub,
         "screenfile: short.raw: text picture is 3999 bytes, expected 4000"},
        {TEXT_MAKE + stub + " -o no/such/dir/OUT.EXE",
         "screenfile: no/such/dir/OUT.EXE: cannot write"},
        // A file not made gets no warning on its name.
        {TEXT_MAKE + stub + " -o no/such/dir/long-file-name.EXE",
         "screenfile: no/such/dir/long-file-name.EXE: cannot write"},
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
        // Bad data or an unusable file exits 1, while wrong use of the command line exits 2, as
        // the next test checks.
        EXPECT_EQ(r.exit_code, 1) << c.args;
        EXPECT_TRUE(r.err.starts_with(c.message)) << c.args << "\n got: " << r.err;
        // Exactly one newline means that no warning came along with the error, which is what the
        // case with the long output name depends on.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        // The whole listing is compared, so neither an output nor a temporary file may remain
        // after a failure.
        EXPECT_EQ(files(), (std::set<std::string>{"stub.bin", "text.raw", "font8.bin", "OLD.EXE",
                                                  "short.raw", "palette.bin", "font.bin", "ADIR",
                                                  "empty.bin"}))
            << c.args;
    }
    EXPECT_EQ(slurp("OLD.EXE"), "old");
}

TEST_F(Cli, WrongUseGivesOneLineAndAHintAndExitsTwo) {
    write("art.bin", Bytes(4000, 0x41));
    // Each text is only searched for in the first line of the error output. The table mixes errors
    // found while parsing with values rejected afterwards, such as mode 300, which does not fit
    // the one header byte for the mode; both must look the same to the user.
    const std::pair<std::string, const char*> cases[] = {
        {"", "no command"},
        {"frobnicate", "unknown command frobnicate"},
        {"--bogus info A.EXE", "unknown option --bogus"},
        {"-q info --bogus A.EXE", "unknown option --bogus"},
        {"make --raw text.raw", "make --raw needs"},
        {TEXT_MAKE + "--bogus 1 -o X.EXE", "unknown option --bogus"},
        {TEXT_MAKE + "--colour --mono -o X.EXE --stub stub.bin", "--mono"},
        {"info", "info takes a FILE"},
        {"make", "make needs ART or --raw FILE"},
        {"make art.bin --from bogus -o X.EXE", "--from: bogus not in {ansi,bin,xbin,text,png}"},
        {"make art.bin --rows 30 -o X.EXE", "--rows: 30 not in"},
        // Values no option takes, found after the parse.
        {"make --raw text.raw --layout graphics --mode 3 --columns 80 --lines 25 --bytes-per-line 80 "
         "-o X.EXE --stub stub.bin",
         "--layout: unknown layout 'graphics'"},
        {"make --raw text.raw --layout text --mode 3 --columns 80 --lines 25x --bytes-per-line 80 "
         "-o X.EXE --stub stub.bin",
         "--lines: not a number: '25x'"},
        {"make --raw text.raw --layout text --mode 300 --columns 80 --lines 25 --bytes-per-line 80 "
         "-o X.EXE --stub stub.bin",
         "--mode: 300 is out of range"},
        {"make art.bin --rows 44 -o X.EXE", "--rows: 44 not in"},
        {"make art.bin --columns 132 --rows 28 -o X.EXE --stub stub.bin",
         "--rows 28: a 132-column screen has 25, 43 or 50 rows"},
        {"make art.bin --from bin --mode 13h -o X.EXE --stub stub.bin",
         "--mode 13h is not a text mode"},
        {"make art.bin --layout text -o X.EXE", "--layout requires --raw"},
        {TEXT_MAKE + "--from bin -o X.EXE --stub stub.bin", "--from"},
        {TEXT_MAKE + "art.bin -o X.EXE --stub stub.bin", "ART"},
    };
    for (const auto& [args, message] : cases) {
        Result r = run(args);
        EXPECT_EQ(r.exit_code, 2) << args;
        // If the output has no newline, find returns npos and the whole text is taken, so the
        // checks below still report what was printed.
        std::string first = r.err.substr(0, r.err.find('\n'));
        EXPECT_TRUE(first.starts_with("screenfile: ")) << args << ": " << r.err;
        EXPECT_NE(first.find(message), std::string::npos) << args << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << args << ": " << r.err;
        // The search starts after the first line, so the hint must stand on the second line; an
        // error that mentions --help itself would not count.
        EXPECT_NE(r.err.find("--help", first.size()), std::string::npos) << args << ": " << r.err;
        EXPECT_EQ(r.out, "") << args;
        EXPECT_FALSE(fs::exists(path("X.EXE"))) << args;
    }
}

TEST_F(Cli, PrintsItsVersionAndEveryHelpHasAnExample) {
    Result version = run("--version");
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out, "screenfile " SCREENFILE_VERSION "\n");
    Result top = run("--help");
    EXPECT_EQ(top.exit_code, 0);
    for (const char* command :
         {"make", "info", "show", "run", "rewrap", "extract", "snap", "disk", "gallery"}) {
        // An example is recognised as a line indented by two spaces that starts with the program
        // and command names. The line listing a command lacks the program name, so the two
        // searches in the top-level help cannot match the same line.
        const std::string example = std::string("\n  screenfile ") + command + " ";
        // The top-level help names every command and shows an example of each.
        EXPECT_NE(top.out.find(std::string("\n  ") + command + " "), std::string::npos) << command;
        EXPECT_NE(top.out.find(example), std::string::npos) << command;
        Result help = run(std::string(command) + " --help");
        EXPECT_EQ(help.exit_code, 0) << command;
        // Help that was asked for goes to standard output and exits 0, unlike the hint after wrong
        // use, which goes to standard error.
        EXPECT_EQ(help.err, "") << command;
        EXPECT_NE(help.out.find(std::string("Usage: screenfile ") + command), std::string::npos);
        EXPECT_NE(help.out.find("Example"), std::string::npos) << command;
        EXPECT_NE(help.out.find(example), std::string::npos) << command << "\n" << help.out;
    }
}

// make ART through BIN art, which stores no width: 80 x 25 cells of 'A' on blue.
TEST_F(Cli, ArtMakesAScreenFileNamedAfterTheArtUnlessGiven) {
    Bytes cells;
    for (int i = 0; i < 80 * 25; ++i) cells.insert(cells.end(), {'A', 0x1F});
    fs::create_directory(path("sub"));
    // By default the extension is replaced by .EXE, or added if there is none. The folder and the
    // case of the rest of the name are kept, so art.bin gives art.EXE.
    const std::pair<std::string, std::string> cases[] = {
        {"MENU.BIN", "MENU.EXE"},
        {"art.bin", "art.EXE"},
        {"sub/pic.bin", "sub/pic.EXE"},
        {"NOEXT --from bin", "NOEXT.EXE"},
        {"x.bin -o OTHER.EXE", "OTHER.EXE"},
    };
    for (const auto& [args, out] : cases) {
        // The art's name is the first word of the arguments. Without a space, find returns npos
        // and substr takes the whole string.
        write(args.substr(0, args.find(' ')), cells);
        Result r = run("make " + args + " --columns 80 --stub stub.bin");
        ASSERT_EQ(r.exit_code, 0) << args << ": " << r.err;
        EXPECT_EQ(r.err, "") << args;
        EXPECT_EQ(r.out, out + ": " + std::to_string(fs::file_size(path(out))) + " bytes\n");
        Result info = run("info " + out);
        for (const char* line :
             {"screen_columns: 80\n", "line_count: 25\n", "decodes_exactly: yes"})
            EXPECT_NE(info.out.find(line), std::string::npos) << args << ": " << line;
    }

    // Art whose default output would be the art itself is left alone.
    write("SAME.EXE", cells);
    // The default output of SAME.EXE is again SAME.EXE. This is refused as wrong use, with exit
    // code 2, since writing it would destroy the art.
    Result same = run("make SAME.EXE --from bin --columns 80 --stub stub.bin");
    EXPECT_EQ(same.exit_code, 2) << same.err;
    EXPECT_EQ(read_file(path("SAME.EXE")), cells);
}

TEST_F(Cli, ArtWarningsNameTheArtAndTheFileIsStillMade) {
    // The 8000 bytes are read as 25 rows of 160 cells, because BIN art stores no width and no
    // --columns is given.
    write("WIDE.BIN", Bytes(160 * 25 * 2, 0x1F));  // 160 columns, the BIN default
    Result r = run("make WIDE.BIN --stub stub.bin");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("WIDE.EXE: ")) << r.out;
    EXPECT_TRUE(fs::exists(path("WIDE.EXE")));
    ASSERT_NE(r.err, "");
    const std::string prefix = "screenfile: WIDE.BIN: warning: ";
    // Steps from one line start to the next, so the prefix is required on each line of the error
    // output and not only on the first.
    for (size_t at = 0; at < r.err.size(); at = r.err.find('\n', at) + 1)
        EXPECT_EQ(r.err.compare(at, prefix.size(), prefix), 0) << r.err;
}

TEST_F(Cli, ArtThatCannotBeMadeNamesTheArtAndLeavesNoFile) {
    // Appends a SAUCE record to a copy of the art: the end-of-file byte 1Ah, then 128 bytes that
    // begin with the SAUCE00 tag. The width goes into the word at offset 96, low byte first.
    auto with_sauce = [](Bytes art, uint16_t width) {
        Bytes sauce(128, 0);
        std::copy_n("SAUCE00", 7, sauce.begin());
        sauce[94] = 1;  // Character
        sauce[95] = 1;  // ANSI
        put16(sauce, 96, width);
        art.push_back(0x1A);
        art.insert(art.end(), sauce.begin(), sauce.end());
        return art;
    };
    // XBin 4 x 2, compressed: a run of 5 in a 4-cell row, and a file that
    // ends inside the second row.
    const Bytes xbin_header = {'X', 'B', 'I', 'N', 0x1A, 4, 0, 2, 0, 16, 0x04};
    Bytes past_row = xbin_header, past_file = xbin_header;
    // The top two bits of C4h mean a run of one character and attribute, and the low six bits hold
    // the length less one: 4 + 1 = 5 cells, one more than the row has.
    past_row.insert(past_row.end(), {0xC4, 'A', 0x07});
    // C3h is a run of 4 that fills the first row exactly. 01h then announces two separate cells,
    // but the file ends after the first character, before its attribute.
    past_file.insert(past_file.end(), {0xC3, 'A', 0x07, 0x01, 'B'});
    write("EMPTY.ANS", Bytes{});
    write("DATA.XYZ", Bytes(100, 'x'));
    // The escape sequence never ends and nothing was drawn before it, so there is no picture to
    // store. The next test has the same kind of ending after two drawn characters, and that art is
    // accepted.
    write("OPEN.ANS", Bytes{0x1B, '[', '1', ';', '3', '1', ';', '4', '4', ';'});
    write("WIDE.ANS", with_sauce(Bytes{'h', 'i'}, 65535));
    write("ROW.XB", past_row);
    write("END.XB", past_file);
    write("TEXT.PNG", Bytes{'n', 'o', 't', ' ', 'a', ' ', 'P', 'N', 'G'});
    // NONE.ANS is never written, so it stands for a missing input. The others exist but are empty,
    // of unknown type, cut short or not what their extension says.
    for (const char* art : {"EMPTY.ANS", "DATA.XYZ", "NONE.ANS", "OPEN.ANS", "WIDE.ANS",
                            "ROW.XB", "END.XB", "TEXT.PNG"}) {
        Result r = run(std::string("make ") + art + " --stub stub.bin -o OUT.EXE");
        EXPECT_EQ(r.exit_code, 1) << art;
        EXPECT_TRUE(r.err.starts_with(std::string("screenfile: ") + art + ": ")) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_FALSE(fs::exists(path("OUT.EXE"))) << art;
    }
}

// What art readers take as given rather than refuse: a SAUCE width of 0 is no
// width, and a sequence that never ends ends the art after what it drew.
TEST_F(Cli, ArtReadersTakeWhatTheyCanShow) {
    // Two characters, then a colour sequence without its final letter. The digits must not be
    // drawn as text.
    Bytes zero_width = {'h', 'i', 0x1B, '[', '3', '1'};
    Bytes sauce(128, 0);
    std::copy_n("SAUCE00", 7, sauce.begin());
    sauce[94] = 1;
    sauce[95] = 1;
    // The width word of the record stays zero, so the reader falls back to 80 columns, as the
    // check below expects.
    zero_width.push_back(0x1A);
    zero_width.insert(zero_width.end(), sauce.begin(), sauce.end());
    write("ZERO.ANS", zero_width);
    Result r = run("make ZERO.ANS --stub stub.bin");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ScreenFileInfo info = read_screen_file(read_file(path("ZERO.EXE")));
    EXPECT_EQ(info.screen_columns, 80);
    // Characters lie at even offsets, each followed by its attribute, so offsets 0, 2 and 4 are
    // the first three cells. The third is blank because the unfinished sequence drew nothing.
    EXPECT_EQ(info.picture[0], 'h');
    EXPECT_EQ(info.picture[2], 'i');
    EXPECT_EQ(info.picture[4], ' ');
}

// Many files at once: each file's output in the order given, each failure
// named with its reason, the rest still done, one summary line, exit 1.
TEST_F(Cli, InfoTakesManyFilesAndNamesEachThatFails) {
    ASSERT_EQ(run(TEXT_MAKE + "--stub stub.bin -o A.EXE").exit_code, 0);
    ASSERT_EQ(run(TEXT_MAKE + "--stub stub.bin -o B.EXE").exit_code, 0);
    write("BAD.EXE", Bytes(700, 'x'));
    // With two jobs the files may finish in any order, and the two failures stand between the good
    // ones, so the order check below tests that output is held back until its turn.
    Result r = run("info -j 2 A.EXE BAD.EXE NONE.EXE B.EXE");
    EXPECT_EQ(r.exit_code, 1);
    size_t a = r.out.find("file: A.EXE\n"), b = r.out.find("file: B.EXE\n");
    ASSERT_NE(a, std::string::npos) << r.out;
    ASSERT_NE(b, std::string::npos) << r.out;
    EXPECT_LT(a, b);
    EXPECT_TRUE(contains(r.err, "screenfile: BAD.EXE: not an MZ executable")) << r.err;
    EXPECT_TRUE(contains(r.err, "screenfile: NONE.EXE: cannot read: ")) << r.err;
    // The summary is the last line on standard error, which keeps standard output free for the
    // records alone.
    EXPECT_TRUE(r.err.ends_with("screenfile: 4 files: 2 done, 2 failed\n")) << r.err;

    Result json = run("info --json A.EXE B.EXE");
    EXPECT_EQ(json.exit_code, 0) << json.err;
    // Two newlines for two files: each JSON record takes exactly one line, so a script can read
    // the output line by line.
    EXPECT_EQ(std::count(json.out.begin(), json.out.end(), '\n'), 2) << json.out;
    EXPECT_TRUE(json.out.starts_with("{\"file\":\"A.EXE\",\"file_size\":")) << json.out;
    EXPECT_TRUE(contains(json.out, "\"decodes_exactly\":true,\"limits_broken\":0,\"limits\":[]}"))
        << json.out;
}

TEST_F(Cli, WarnsOfAnOutputNameDosCannotHold) {
    fs::create_directory(path("a-long-folder-name"));
    // The flag says whether a warning is expected. Eight characters plus three is the limit, so
    // 12345678.EXE passes and 123456789.EXE does not. An empty name or extension, a second dot and
    // a plus sign also warn, and only the last part of a path is judged.
    const std::pair<const char*, bool> cases[] = {
        {"MENU.EXE", false},     {"menu.exe", false},   {"12345678.EXE", false},
        {"NOEXT", false},        {"{A}~1$.#!@", false}, {"a-long-folder-name/M.EXE", false},
        {"123456789.EXE", true}, {"MENU.EXEC", true},   {"A.B.C", true},
        {"NAME.", true},         {".EXE", true},        {"MENU+1.EXE", true},
    };
    for (auto [name, warns] : cases) {
        // The single quotes keep the shell from acting on the $, # and ~ in one of the names.
        Result r = run(TEXT_MAKE + "--stub stub.bin -o '" + name + "'");
        ASSERT_EQ(r.exit_code, 0) << name << ": " << r.err;
        EXPECT_TRUE(r.out.starts_with(std::string(name) + ": ")) << r.out;
        if (warns)
            EXPECT_TRUE(r.err.starts_with(std::string("screenfile: ") + name +
                                          ": warning: not a DOS 8.3 file name"))
                << name << ": " << r.err;
        else
            EXPECT_EQ(r.err, "") << name;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), warns ? 1 : 0) << r.err;
    }
}

// The stub is --stub, else $SCREENFILE_STUB, else the viewer built into the program.
TEST_F(Cli, TakesTheStubFromTheOptionTheEnvironmentOrItself) {
    // Empty if the DOS viewer was not built. The size check in the loop then expects the error
    // about a missing built-in stub instead of a file.
    Bytes built_in = read_file_or_empty(VIEWER_STUB_FILE);
    ScreenSpec spec = text_screen(80, 25, 'A', 0x1E);
    struct Case {
        const char* env;
        const char* option;
        // A null pointer stands for the fake stub, which both other cases must end up using. In
        // the last case the environment names a file that does not exist, so success shows that
        // the option takes precedence.
        const Bytes* stub;
    } cases[] = {
        {"env -u SCREENFILE_STUB", "", &built_in},
        {"SCREENFILE_STUB=stub.bin", "", nullptr},
        {"SCREENFILE_STUB=missing.bin", "--stub stub.bin", nullptr},
    };
    const Bytes fake = fake_stub();
    for (const Case& c : cases) {
        Result r = run(TEXT_MAKE + c.option + " -o OUT.EXE", c.env);
        const Bytes& stub = c.stub ? *c.stub : fake;
        if (stub.size() != STUB_BYTES) {  // no DOS build: nothing built in
            EXPECT_EQ(r.exit_code, 1);
            EXPECT_EQ(r.err, "screenfile: no viewer stub built in: give --stub FILE\n");
            continue;
        }
        ASSERT_EQ(r.exit_code, 0) << c.env << ": " << r.err;
        // Comparing with the library's own result byte for byte shows which stub was used, and
        // also that the command's defaults match those of text_screen.
        EXPECT_EQ(read_file(path("OUT.EXE")), build_screen_file(stub, spec)) << c.env;
    }
}

// A damaged file, whose stored screen is broken or whose stream does not
// decode exactly, fails alike in every command: one line naming the file and
// the damage, exit 1, nothing written; info still lists its fields.
TEST_F(Cli, EveryCommandRefusesADamagedFileAlike) {
    // The header claims 60000 lines while the stream holds 25, so decoding runs out of data. The
    // second file is the opposite case: all lines decode and 5 bytes are left over.
    Bytes broken = build_screen_file(fake_stub(), text_screen(80, 25));
    put16(broken, layout::FILE_CODE_START + layout::SCREEN_HEADER + layout::HDR_LINE_COUNT, 60000);
    write("BROKEN.EXE", broken);
    Bytes trailing = build_screen_file(fake_stub(), text_screen(80, 25));
    trailing.insert(trailing.end(), {1, 2, 3, 4, 5});
    write("TRAILING.EXE", trailing);
    const std::pair<const char*, const char*> damaged[] = {
        {"BROKEN.EXE", "damaged: stream ends in line 25 of 60000"},
        {"TRAILING.EXE", "damaged: 5 bytes follow the last line"},
    };
    // Taken after both damaged files are written, so any difference later comes from a command
    // under test.
    const std::set<std::string> before = files();
    for (const auto& [name, damage] : damaged) {
        const std::string line = std::string("screenfile: ") + name + ": " + damage + "\n";
        // The commands that would write a file name their output here. The damaged file's name is
        // appended last, so each entry must be complete without it.
        for (std::string command :
             {"info", "info --json", "show", "show --tail /T1 --png OUT.PNG", "extract -o OUT.XB",
              "extract -o OUT.PNG", "rewrap -o OUT.EXE --stub stub.bin", "run"}) {
            Result r = run(command + " " + name);
            EXPECT_EQ(r.exit_code, 1) << command << " " << name;
            EXPECT_EQ(r.err, line) << command << " " << name;
            EXPECT_EQ(files(), before) << command << " " << name;
            // info is left out of this check because it prints the fields it could read even when
            // it fails. The other commands must print nothing.
            if (!command.starts_with("info")) {
                EXPECT_EQ(r.out, "") << command << " " << name;
            }
        }
        Result text = run(std::string("info ") + name);
        for (const char* field : {"line_count: ", "decodes_exactly: no", "decode_problem: "})
            EXPECT_TRUE(contains(text.out, field)) << name << ": " << field << "\n" << text.out;
        Result json = run(std::string("info --json ") + name);
        EXPECT_EQ(std::count(json.out.begin(), json.out.end(), '\n'), 1) << json.out;
        EXPECT_TRUE(contains(json.out, "\"decodes_exactly\":false,")) << json.out;
        // The same damage text must appear in the JSON record as on standard error, so scripts and
        // people see one reason.
        EXPECT_TRUE(contains(json.out, std::string("\"error\":\"") + damage + "\"")) << json.out;
    }
}

// For scripts: one JSON line for every file in the order given, a file that
// fails as its name and the reason.
TEST_F(Cli, InfoJsonGivesALineForEveryFile) {
    ASSERT_EQ(run(TEXT_MAKE + "--stub stub.bin -o A.EXE").exit_code, 0);
    write("BAD.EXE", Bytes(700, 'x'));
    Result r = run("info --json -j 2 A.EXE BAD.EXE NONE.EXE");
    EXPECT_EQ(r.exit_code, 1);
    std::vector<std::string> lines;
    // Splits the output at newlines. Text after the last newline is not collected, so a final
    // record without its newline makes the count below fail.
    for (size_t at = 0, end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(r.out.substr(at, end - at));
    // Stops the test on a wrong count, because the lines are indexed directly afterwards.
    ASSERT_EQ(lines.size(), 3u) << r.out;
    EXPECT_TRUE(lines[0].starts_with("{\"file\":\"A.EXE\",\"file_size\":")) << lines[0];
    EXPECT_FALSE(contains(lines[0], "\"error\"")) << lines[0];
    // The failed file's whole record is compared: it holds only the name and the reason, with none
    // of the fields of a good file.
    EXPECT_EQ(lines[1],
              "{\"file\":\"BAD.EXE\",\"error\":\"not an MZ executable: not a DOS program\"}");
    EXPECT_TRUE(lines[2].starts_with("{\"file\":\"NONE.EXE\",\"error\":\"cannot read: ")) << lines[2];
    EXPECT_TRUE(r.err.ends_with("screenfile: 3 files: 1 done, 2 failed\n")) << r.err;
}

// Where an output is not a plain file: a link is written through to the
// file it names, a pipe or a device in place, the shell's /dev/stdout as
// the shell opened it; a folder is refused. An input stops at a limit.
TEST_F(Cli, OutputsThatAreNotPlainFilesAndInputsWithoutEnd) {
    write("art.bin", Bytes(80 * 25 * 2, 0x41));
    const std::string make = "make art.bin --columns 80 --stub stub.bin ";
    // This ordinary output file is the reference that the link, the standard output and the pipe
    // must match byte for byte.
    ASSERT_EQ(run(make + "-o REF.EXE").exit_code, 0);
    const std::string made = slurp("REF.EXE");

    fs::create_directory(path("real"));
    fs::create_symlink("real/TARGET.EXE", path("LINK.EXE"));      // dangling: made
    fs::create_symlink("LINK.EXE", path("CHAIN.EXE"));             // a link to the link
    // The first pass creates the missing target through the dangling link, and the second replaces
    // it through a link to that link. Both links must still be links afterwards, not plain files
    // put in their place.
    for (const char* link : {"LINK.EXE", "CHAIN.EXE"}) {
        Result r = run(make + "-o " + link);
        ASSERT_EQ(r.exit_code, 0) << link << ": " << r.err;
        EXPECT_TRUE(fs::is_symlink(path(link))) << link;
        EXPECT_TRUE(slurp("real/TARGET.EXE") == made) << link;
    }
    // The target's folder may hold nothing but the target, so a temporary file left beside it
    // would be noticed.
    EXPECT_EQ(test::folder_files(path("real")), (std::set<std::string>{"TARGET.EXE"}));

    Result out = run(make + "-o /dev/stdout");
    EXPECT_EQ(out.exit_code, 0) << out.err;
    EXPECT_TRUE(out.out == made) << "the screen file alone; its report on standard error";
    EXPECT_EQ(out.err, "/dev/stdout: " + std::to_string(made.size()) + " bytes\n");

    ASSERT_EQ(::mkfifo(path("PIPE").c_str(), 0600), 0);
    // The reader is started in the background first, because opening a pipe for writing waits
    // until something opens it for reading.
    Result piped = test::run_shell("cd '" + dir_.string() + "' && (cat PIPE > FROM_PIPE &) && '" +
                                       SCREENFILE_BIN "' " + make + "-o PIPE",
                                   dir_);
    EXPECT_EQ(piped.exit_code, 0) << piped.err;
    // cat runs on its own and may still be copying when the command has exited, so this waits up
    // to 100 * 10 ms, about a second, for all bytes to arrive.
    for (int i = 0; i < 100 && slurp("FROM_PIPE").size() < made.size(); ++i) ::usleep(10000);
    EXPECT_TRUE(slurp("FROM_PIPE") == made);
    struct stat st {};
    ASSERT_EQ(::stat(path("PIPE").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the pipe stays a pipe";

    // Writes to /dev/full fail as if the disk were full. The check after it makes sure that the
    // failed write did not replace or remove the device.
    Result full = run(make + "-o /dev/full");
    EXPECT_EQ(full.exit_code, 1);
    EXPECT_TRUE(full.err.starts_with("screenfile: /dev/full: cannot write: No space left"))
        << full.err;
    ASSERT_EQ(::stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device stays a device";

    // /dev/zero never reaches an end, so without a limit on input size this run would not finish.
    Result endless = run("make /dev/zero --from ansi -o Z.EXE --stub stub.bin");
    EXPECT_EQ(endless.exit_code, 1);
    EXPECT_EQ(endless.err, "screenfile: /dev/zero: larger than 64 MB, more than any art or screen "
                           "file\n");
    EXPECT_FALSE(fs::exists(path("Z.EXE")));
}

// make over many art files, and - for standard input and output.
TEST_F(Cli, MakeTakesManyArtFilesAndStandardInputAndOutput) {
    Bytes cells;
    for (int i = 0; i < 80 * 25; ++i) cells.insert(cells.end(), {'B', 0x1E});
    write("ONE.BIN", cells);
    write("TWO.BIN", cells);
    // The file has the XBin signature but stops after 7 bytes, inside its 11-byte header, so it
    // fails in the middle of the batch.
    write("BAD.XB", Bytes{'X', 'B', 'I', 'N', 0x1A, 0, 0});
    Result r = run("make ONE.BIN BAD.XB TWO.BIN --columns 80 --stub stub.bin --out-dir out -j 2");
    EXPECT_EQ(r.exit_code, 1);
    // The reports follow the order of the arguments even with two jobs, and the failed file
    // between them leaves no line here. The folder out did not exist before the run.
    EXPECT_EQ(r.out, "out/ONE.EXE: " + std::to_string(fs::file_size(path("out/ONE.EXE"))) +
                         " bytes\nout/TWO.EXE: " +
                         std::to_string(fs::file_size(path("out/TWO.EXE"))) + " bytes\n");
    EXPECT_TRUE(contains(r.err, "screenfile: BAD.XB: ")) << r.err;
    EXPECT_TRUE(contains(r.err, "screenfile: 3 files: 2 done, 1 failed")) << r.err;
    EXPECT_EQ(test::folder_files(path("out")), (std::set<std::string>{"ONE.EXE", "TWO.EXE"}));
    // One output name cannot serve two art files, so this is wrong use and exits 2.
    EXPECT_EQ(run("make ONE.BIN TWO.BIN -o X.EXE --stub stub.bin").exit_code, 2);

    // Standard input has no file name whose extension could give the format, so --from states it.
    // With -o - only the screen file may go to standard output, since the bytes are compared with
    // the file made above.
    Result piped = run("make - --from bin --columns 80 --stub stub.bin -o - < ONE.BIN");
    EXPECT_EQ(piped.exit_code, 0) << piped.err;
    EXPECT_TRUE(piped.out == slurp("out/ONE.EXE"));
    write("PIPED.EXE", Bytes(piped.out.begin(), piped.out.end()));
    EXPECT_EQ(run("make - --from bin --stub stub.bin < ONE.BIN").exit_code, 2)
        << "no name to give the screen file";
    Result info = run("info - < PIPED.EXE");
    EXPECT_TRUE(contains(info.out, "line_count: 25")) << info.out << info.err;
}

// help COMMAND is COMMAND --help; -q, before or after the command, keeps
// the warnings back and nothing else.
TEST_F(Cli, HelpCommandAndQuiet) {
    Result help = run("help make"), direct = run("make --help");
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_EQ(help.out, direct.out);
    EXPECT_EQ(run("help").out, run("--help").out);
    EXPECT_EQ(run("help frobnicate").exit_code, 2);

    write("WIDE.BIN", Bytes(160 * 25 * 2, 0x1F));
    // The same art without -q must produce a warning; otherwise the empty error output of the
    // quiet runs would prove nothing.
    Result loud = run("make WIDE.BIN --stub stub.bin -o A.EXE");
    ASSERT_TRUE(contains(loud.err, "warning: ")) << loud.err;
    for (const char* quiet : {"-q make WIDE.BIN --stub stub.bin -o B.EXE",
                              "make WIDE.BIN --quiet --stub stub.bin -o C.EXE"}) {
        Result r = run(quiet);
        EXPECT_EQ(r.exit_code, 0) << quiet << ": " << r.err;
        EXPECT_EQ(r.err, "") << quiet;
        // The report of the written file is not a warning, so it still appears under -q.
        EXPECT_TRUE(r.out.ends_with(" bytes\n")) << quiet;
    }
    // Usage lines say FILE... where a command takes many.
    EXPECT_TRUE(contains(run("info --help").out, "Usage: screenfile info [OPTIONS] FILE...\n"));
    EXPECT_TRUE(contains(run("make --help").out, "Usage: screenfile make [OPTIONS] ART...\n"));
    EXPECT_TRUE(contains(run("rewrap --help").out, "Usage: screenfile rewrap [OPTIONS] FILE\n"));
    // A screen file is not written to a terminal (script gives the run one).
    Result tty = test::run_shell("cd '" + dir_.string() + "' && script -qec \"'" SCREENFILE_BIN
                                 "' make WIDE.BIN -q --stub stub.bin -o -\" /dev/null",
                                 dir_);
    // The terminal that script provides carries both output streams, so the error message is found
    // in out and not in err.
    EXPECT_TRUE(contains(tty.out, "screenfile: -: cannot write: not to a terminal")) << tty.out;
    Result failed = run("-q make NONE.BIN --stub stub.bin");
    EXPECT_EQ(failed.exit_code, 1);
    EXPECT_TRUE(contains(failed.err, "NONE.BIN: cannot read")) << "errors still show";
}

// A DOS program that holds no stored screen is named as a program.
TEST_F(Cli, InfoNamesADosProgramThatIsNoScreenFile) {
    // The header size is counted in 16-byte paragraphs, so 2 gives 32 bytes. The rest is zero,
    // which makes this a program by its signature without being a screen file.
    Bytes program(600, 0);
    program[0] = 'M', program[1] = 'Z', program[8] = 2;  // a 32-byte header
    write("PROG.EXE", program);
    // A stub that was never wrapped has the viewer's code but no stored screen after it, and must
    // be reported in the same way as an unrelated program.
    Bytes stub = fake_stub();
    write("STUB.EXE", stub);  // the viewer alone: its header, no screen
    for (const char* name : {"PROG.EXE", "STUB.EXE"}) {
        Result r = run(std::string("info ") + name);
        EXPECT_EQ(r.exit_code, 1) << name;
        EXPECT_TRUE(r.err.starts_with(std::string("screenfile: ") + name +
                                      ": a DOS program, but not a screen file"))
            << r.err;
    }
}

// On a terminal (script gives the run one) the progress bar is taken off
// its line before each file's lines and drawn again after.
TEST_F(Cli, ProgressBarNeverRunsIntoTheLinesOfAFile) {
    std::string names;
    // Eight good files with two jobs give the progress bar several occasions to be removed and
    // drawn again between records.
    for (int i = 0; i < 8; ++i) {
        std::string name = "F" + std::to_string(i) + ".EXE";
        write(name, build_screen_file(fake_stub(), text_screen(80, 25, 'F', 0x1E)));
        names += " " + name;
    }
    // script shows its terminal's output on its own standard output, so the bar and the records
    // arrive mixed in r.out. Its -e option passes on the command's exit code, which the next check
    // needs.
    Result r = test::run_shell("cd '" + dir_.string() + "' && script -qec \"'" SCREENFILE_BIN
                               "' info -j 2" + names + "\" /dev/null",
                               dir_);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Confirms that the bar really appeared; without it the line-start checks below would pass for
    // nothing.
    EXPECT_TRUE(contains(r.out, " done, 0 failed, ")) << "the bar was drawn";
    unsigned records = 0;
    for (size_t at = r.out.find("file: F"); at != std::string::npos;
         at = r.out.find("file: F", at + 1), ++records) {
        // A record starts cleanly at the beginning of the output, after a newline, or right after
        // ESC [K, which erases the rest of the line where the bar stood. The length check keeps
        // the look back from starting before the text.
        bool at_line_start = at == 0 || r.out[at - 1] == '\n' ||
                             (at >= 3 && r.out.compare(at - 3, 3, "\x1b[K") == 0);
        // On failure it shows up to 40 characters before the record, so the text it ran into is
        // visible.
        EXPECT_TRUE(at_line_start) << r.out.substr(at < 40 ? 0 : at - 40, 60);
    }
    // Without this count, a loop that found no records at all would pass.
    EXPECT_EQ(records, 8u);
}

}  // namespace
}  // namespace screenfile
