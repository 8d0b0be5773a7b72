// screenfile disk and gallery as a user runs them: a floppy image read back
// by mtools and mounted by DOSBox, and the gallery's page in a real browser
// (headless Chromium), its pictures from the same renderer as show --png.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "command_support.h"
#include "lib/art/picture.h"
#include "lib/files.h"
#include "lib/test_screens.h"
#include "session.h"

namespace screenfile {
namespace {

namespace fs = std::filesystem;

using test::contains;
using test::Result;

// Gives each test a folder of its own and runs the commands from inside it, so the short names
// passed as arguments are also the names expected in the messages. Gallery derives from it, and
// DosboxDisk is an alias, which puts its test in a suite of its own on the same fixture.
class Disk : public ::testing::Test {
protected:
    void SetUp() override { dir_ = test::fresh_test_folder("disk"); }
    // Runs after a failed ASSERT or a skip too, since both just return from the test body.
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    void write(const std::string& name, const Bytes& bytes) {
        write_file_atomic(path(name), bytes);
    }
    // The cd lasts for this one shell, and && keeps the command from running in the wrong folder
    // if it fails. run_shell appends its redirections to the line, so they catch the output of the
    // command after the &&.
    Result run(const std::string& command) const {
        return test::run_shell("cd '" + dir_.string() + "' && " + command, dir_);
    }
    // SCREENFILE_BIN must be a string literal, as it is joined to its neighbours when compiled.
    // The arguments reach the shell unquoted.
    Result screenfile(const std::string& args) const { return run("'" SCREENFILE_BIN "' " + args); }

    fs::path dir_;
};

// A fixed seed gives the same bytes on each run, so a failure can be repeated; the cast keeps the
// low 8 bits of each number drawn.
Bytes random_bytes(size_t n, unsigned seed) {
    std::mt19937 random(seed);
    Bytes b(n);
    for (uint8_t& v : b) v = uint8_t(random());
    return b;
}

// Every file comes back byte for byte through mtools, under its DOS name:
// sizes on and either side of a cluster, an empty file, a lower-case name.
TEST_F(Disk, ImageReadsBackWithMtools) {
    // With 512-byte clusters, 512 bytes fill one exactly, 513 need a second for a single byte, and
    // 300000 take a chain of 586.
    const std::pair<std::string, Bytes> files[] = {
        {"DEMO.EXE", read_file(DEMO_EXE)},
        {"SNAP.EXE", read_file(SNAP_EXE_PATH)},
        {"EMPTY", {}},
        {"ONE.BIN", random_bytes(512, 1)},
        {"menu.bat", random_bytes(513, 2)},
        {"BIG.DAT", random_bytes(300000, 3)},
    };
    // Keeps the order of the array, which the listing at the end expects of the image's directory
    // too.
    std::string names;
    for (const auto& [name, bytes] : files) {
        write(name, bytes);
        names += " " + name;
    }
    Result made = screenfile("disk -o MENU.IMG" + names);
    ASSERT_EQ(made.exit_code, 0) << made.err;
    // The size is that of the whole floppy, 2880 sectors of 512 bytes, however little the files
    // take.
    EXPECT_EQ(made.out, "MENU.IMG: 6 files, 1474560 bytes\n");
    EXPECT_EQ(fs::file_size(path("MENU.IMG")), 1474560u);
    // The copies have the names of their sources, so they need a folder apart for the comparison
    // to read what came off the image.
    fs::create_directory(dir_ / "back");
    for (const auto& [name, bytes] : files) {
        std::string dos = name;
        std::transform(dos.begin(), dos.end(), dos.begin(), ::toupper);
        // -i makes the image the drive that :: stands for, and -n overwrites without a question,
        // which nobody could answer here.
        Result copied = run("MTOOLS_SKIP_CHECK=1 mcopy -n -i MENU.IMG ::" + dos + " back/" + dos);
        ASSERT_EQ(copied.exit_code, 0) << dos << ": " << copied.err;
        EXPECT_EQ(read_file(path("back/" + dos)), bytes) << dos;
    }
    Result listed = run("MTOOLS_SKIP_CHECK=1 mdir -i MENU.IMG -b ::");
    // The entries stand in the order of the command line, with menu.bat in upper case.
    EXPECT_EQ(listed.out,
              "::/DEMO.EXE\n::/SNAP.EXE\n::/EMPTY\n::/ONE.BIN\n::/MENU.BAT\n::/BIG.DAT\n");
}

TEST_F(Disk, RefusesWhatAFloppyCannotHoldAndWritesNothing) {
    write("A.EXE", Bytes(100, 1));
    write("LONGNAME1.EXE", Bytes(100, 1));
    // Either half fits alone, but together they are 1600000 bytes against room for 1457664, so the
    // message names the second.
    write("HALF1.DAT", Bytes(800000, 1));
    write("HALF2.DAT", Bytes(800000, 2));
    fs::create_directory(dir_ / "sub");
    // Another file by path and content, yet it would take the same name on the floppy.
    write("sub/A.EXE", Bytes(10, 1));
    // Exit code 1 goes with files that cannot be taken, 2 with a command line that is incomplete.
    // The messages are compared as beginnings, so the system's reason after "cannot read: " stays
    // open.
    const std::tuple<std::string, int, std::string> cases[] = {
        {"disk -o M.IMG A.EXE LONGNAME1.EXE", 1, "LONGNAME1.EXE: not a DOS 8.3 file name\n"},
        {"disk -o M.IMG A.EXE sub/A.EXE", 1, "sub/A.EXE: given twice\n"},
        {"disk -o M.IMG HALF1.DAT HALF2.DAT", 1,
         "HALF2.DAT: the files take more than the 1457664 bytes a 1.44 MB floppy holds\n"},
        {"disk -o M.IMG NONE.EXE", 1, "NONE.EXE: cannot read: "},
        {"disk A.EXE", 2, "disk needs -o OUT.IMG\n"},
        {"disk -o M.IMG", 2, "disk takes the FILES to put on it\n"},
    };
    for (const auto& [args, code, message] : cases) {
        Result r = screenfile(args);
        EXPECT_EQ(r.exit_code, code) << args;
        EXPECT_TRUE(r.err.starts_with("screenfile: " + message)) << args << ": " << r.err;
        EXPECT_FALSE(fs::exists(path("M.IMG"))) << args;
    }
}

// DOSBox mounts the image as drive A:, copies a file off it and runs the
// demo from it.
using DosboxDisk = Disk;

TEST_F(DosboxDisk, FloppyImageMountsInDosBox) {
    write("DEMO.EXE", read_file(DEMO_EXE));
    write("SNAP.EXE", read_file(SNAP_EXE_PATH));
    Result made = screenfile("disk -o MENU.IMG DEMO.EXE SNAP.EXE");
    ASSERT_EQ(made.exit_code, 0) << made.err;
    pc::Session session;
    session.add_file("MENU.IMG", read_file(path("MENU.IMG")));
    // The calls before pc::run only fill the session; each returns the index under which its exit
    // code and output are found afterwards. The mount comes first because the next two use drive
    // A:.
    int mount = session.run_program("imgmount a MENU.IMG -t floppy");
    int copy = session.run_program("copy A:\\SNAP.EXE C:\\BACK.EXE");
    int demo = session.run_program("A:\\DEMO.EXE /T1");
    pc::Result r = pc::run(session);
    // Checked before the exit codes are indexed, as a run that failed or was cut short need not
    // have one for each program.
    ASSERT_EQ(r.error, "");
    ASSERT_FALSE(r.timed_out) << r.log;
    EXPECT_EQ(r.exit_codes[size_t(mount)], 0) << r.output(mount);
    EXPECT_EQ(r.exit_codes[size_t(copy)], 0) << r.output(copy);
    EXPECT_EQ(r.exit_codes[size_t(demo)], 0) << r.output(demo);
    ASSERT_NE(r.file("BACK.EXE"), nullptr) << r.output(copy);
    EXPECT_EQ(*r.file("BACK.EXE"), read_file(SNAP_EXE_PATH));
}

// ---- The gallery ----

class Gallery : public Disk {
protected:
    // Puts a screen on the viewer stub and into menus, which the test creates beforehand.
    void make(const std::string& name, const ScreenSpec& spec) {
        write("menus/" + name, build_screen_file(read_file(VIEWER_STUB_FILE), spec));
    }
};

// Chromium's flags for a quiet, self-contained run; as root it needs no sandbox.
std::string chromium(const fs::path& profile) {
    // The profile folder keeps the run away from the user's own settings, and the fixed sRGB
    // profile keeps page colours at the values count_colour looks for.
    std::string line =
        "chromium --headless --disable-gpu --no-first-run --disable-background-networking "
        "--disable-component-update --disable-sync --hide-scrollbars --force-color-profile=srgb "
        "--user-data-dir='" +
        profile.string() + "'";
    if (geteuid() == 0) line += " --no-sandbox";
    return line;
}

// Counts exact matches in either form a picture comes in: indices into a colour table, or three
// bytes a pixel in rgb when pixels is empty.
size_t count_colour(const art::PictureArt& p, std::array<uint8_t, 3> colour) {
    size_t n = 0;
    for (size_t i = 0; i < size_t(p.width) * p.height; ++i) {
        std::array<uint8_t, 3> got =
            p.pixels.empty()
                ? std::array<uint8_t, 3>{p.rgb[i * 3], p.rgb[i * 3 + 1], p.rgb[i * 3 + 2]}
                : p.colours[p.pixels[i]];
        n += got == colour;
    }
    return n;
}

TEST_F(Gallery, PageShowsEveryScreenInABrowser) {
    fs::create_directory(dir_ / "menus");
    write("menus/DEMO.EXE", read_file(DEMO_EXE));
    // The demo is called by path, in lower case and without its extension, and must still be
    // matched to DEMO.EXE, with the text after the semicolon left out of its keys.
    const std::string batch =
        "@echo off\r\n:again\r\nC:\\MENUS\\demo /K123Q ; the main menu\r\nif errorlevel 4 goto "
        "end\r\n"
        "red/t5\r\n";  // a timed screen: no key list
    write("menus/START.BAT", Bytes(batch.begin(), batch.end()));
    // Spaces show nothing but their background, so this screen is one solid red area.
    make("RED.EXE", text_screen(80, 25, ' ', 0x4F));
    make("HERC.EXE", four_bank_screen(348, 90, 0, true));
    Bytes broken = build_screen_file(read_file(VIEWER_STUB_FILE), text_screen(80, 25));
    broken.resize(broken.size() - 20);
    write("menus/BROKEN.EXE", broken);

    Result r = screenfile("gallery menus -o site");
    // The damaged file sets the exit code, yet the page is still made from the other three.
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(r.out, "site/index.html: 3 screen files shown, 1 not\n");
    EXPECT_EQ(r.err, "screenfile: menus/BROKEN.EXE: damaged: stream ends in line 22 of 25\n");
    // Two pictures for each screen shown; neither the batch file nor the damaged screen adds one.
    EXPECT_EQ(test::folder_files(dir_ / "site"),
              (std::set<std::string>{"index.html", "DEMO.png", "DEMO-thumb.png", "HERC.png",
                                     "HERC-thumb.png", "RED.png", "RED-thumb.png"}));
    // The full picture is the one show --png draws.
    Result shown = screenfile("show menus/DEMO.EXE --png DEMO.png");
    ASSERT_EQ(shown.exit_code, 0) << shown.err;
    EXPECT_EQ(read_file(path("site/DEMO.png")), read_file(path("DEMO.png")));
    art::PictureArt herc = art::read_png(read_file(path("site/HERC-thumb.png")));
    // A third of the full 720 x 348 picture in both directions.
    EXPECT_EQ(herc.width, 240u);
    EXPECT_EQ(herc.height, 116u);
    std::string page = test::slurp(dir_ / "site" / "index.html");
    // The page must work from a folder without a server: no script, nothing from the net, no path
    // from the root.
    for (const char* absent : {"<script", "http:", "https:", "src=\"/"})
        EXPECT_FALSE(contains(page, absent)) << absent;

    // The checks above need no browser and have already counted when the rest is skipped.
    if (run("command -v chromium").exit_code != 0) GTEST_SKIP() << "no chromium to load the page";
    std::string url = "file://" + (dir_ / "site" / "index.html").string();
    Result shot = run(chromium(dir_ / "profile1") +
                      " --window-size=1200,800 --screenshot=shot.png '" + url + "'");
    ASSERT_EQ(shot.exit_code, 0) << shot.err;
    art::PictureArt p = art::read_png(read_file(path("shot.png")));
    EXPECT_EQ(p.width, 1200u);
    // RED's thumbnail, whole in red (attribute 4Fh's background), and the
    // blue of the demo's menu box, 40 of 80 columns by 12 of 25 rows.
    EXPECT_GE(count_colour(p, {0xAA, 0x00, 0x00}), 240u * 133u);
    // The box is about 120 x 64 pixels of the 240 x 133 thumbnail; the lower bound of 5000 leaves
    // room for its text and for blending at the edges.
    EXPECT_GE(count_colour(p, {0x00, 0x00, 0xAA}), 100u * 50u);
    // A second profile, so nothing the first run left behind can affect this one.
    Result dom = run(chromium(dir_ / "profile2") + " --dump-dom '" + url + "'");
    ASSERT_EQ(dom.exit_code, 0) << dom.err;
    // RED.EXE's caption must close right after the adapter, which shows that its timed call added
    // no keys line.
    for (const char* text :
         {"<b>DEMO.EXE</b><br>80 × 25 text, mode 03h<br>adapter: vga<br>keys: <code>123Q</code> "
          "(START.BAT)",
          "<b>RED.EXE</b><br>80 × 25 text, mode 03h<br>adapter: vga</figcaption>",
          "720 × 348 graphics, Hercules<br>adapter: hercules",
          "<b>BROKEN.EXE</b>: damaged: stream ends in line 22 of 25"})
        EXPECT_TRUE(contains(dom.out, text)) << text << "\n" << dom.out;
}

// Screen files of the same name in two folders keep their pictures apart and
// are named with their folder; a folder that is not there is refused before
// anything is written.
TEST_F(Gallery, KeepsFilesOfOneNameApartAndRefusesWhatIsNoFolder) {
    for (const char* folder : {"menus", "more"}) {
        fs::create_directory(dir_ / folder);
        write(std::string(folder) + "/DEMO.EXE", read_file(DEMO_EXE));
    }
    Result r = screenfile("gallery menus more -o site");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Both files would be DEMO.png; the second gets -2 before the -thumb part.
    EXPECT_EQ(test::folder_files(dir_ / "site"),
              (std::set<std::string>{"index.html", "DEMO.png", "DEMO-thumb.png", "DEMO-2.png",
                                     "DEMO-2-thumb.png"}));
    std::string page = test::slurp(dir_ / "site" / "index.html");
    EXPECT_TRUE(contains(page, "<b>menus/DEMO.EXE</b>")) << page;
    EXPECT_TRUE(contains(page, "<a href=\"DEMO-2.png\"><img src=\"DEMO-2-thumb.png\"")) << page;
    EXPECT_TRUE(contains(page, "<b>more/DEMO.EXE</b>")) << page;

    // In the first case menus is a good folder, and the missing one still stops the whole command.
    const std::tuple<std::string, int, std::string> cases[] = {
        {"gallery menus none -o other", 1, "screenfile: none: not a folder\n"},
        {"gallery menus", 2, "screenfile: gallery needs -o SITE\n"},
        {"gallery -o other", 2, "screenfile: gallery takes the DIR of screen files\n"},
    };
    for (const auto& [args, code, message] : cases) {
        Result refused = screenfile(args);
        EXPECT_EQ(refused.exit_code, code) << args;
        EXPECT_TRUE(refused.err.starts_with(message)) << args << ": " << refused.err;
        EXPECT_FALSE(fs::exists(dir_ / "other")) << args;
    }
}

}  // namespace
}  // namespace screenfile
