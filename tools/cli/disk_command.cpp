// screenfile disk: a 1.44 MB floppy image holding the files given, for a real
// DOS machine (through a floppy emulator or a real drive) or an emulator.
#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "command.h"
#include "command_files.h"
#include "lib/error.h"
#include "lib/floppy.h"

namespace screenfile::cli {
namespace {

struct DiskArgs {
    std::vector<std::string> files;
    std::string out;
};

// The file's modification time as a DOS folder entry holds it (local time,
// 1980 to 2107, two-second steps).
void dos_time_stamp(const std::string& path, FloppyFile& f) {
    struct stat st {};
    // A file whose time cannot be read keeps the date and time FloppyFile starts with; the stamp
    // is no reason to fail the disk.
    if (stat(path.c_str(), &st) != 0) return;
    std::tm t{};
    // tm_year counts from 1900, so 80 to 207 is 1980 to 2107, the span that fits the 7 bits of the
    // year field.
    if (!localtime_r(&st.st_mtime, &t) || t.tm_year < 80 || t.tm_year > 207) return;
    // Year, month and day take 7, 4 and 5 bits: 15 March 2024 gives 44, 3 and 15, packed as 586Fh.
    // tm_mon starts at 0, hence the + 1.
    f.dos_date = uint16_t((t.tm_year - 80) << 9 | (t.tm_mon + 1) << 5 | t.tm_mday);
    // Seconds are halved to fit 5 bits: 13:45:30 is stored as 13, 45 and 15, or 6DAFh.
    f.dos_time = uint16_t(t.tm_hour << 11 | t.tm_min << 5 | t.tm_sec / 2);
}

int disk(const DiskArgs& a) {
    if (a.files.empty()) throw UsageError("disk takes the FILES to put on it");
    if (a.out.empty()) throw UsageError("disk needs -o OUT.IMG");
    std::vector<FloppyFile> files;
    std::vector<std::string> paths;
    for (const std::string& path : a.files) {
        FloppyFile f;
        f.name = std::filesystem::path(path).filename().string();
        for (char& c : f.name) c = char(std::toupper(static_cast<unsigned char>(c)));
        f.bytes = read_input(path);
        dos_time_stamp(path, f);
        files.push_back(std::move(f));
        // Kept in step with files: the same index gives the path as typed, which the folder-less
        // upper-case name has lost.
        paths.push_back(path);
    }
    Bytes image;
    try {
        image = floppy_image(files);
    } catch (const Error& e) {
        // The output is blamed unless the error's subject matches an input's name on the disk;
        // when two inputs share that name, the later path is reported.
        std::string subject = a.out;
        for (size_t n = 0; n < files.size(); ++n)
            if (!e.subject.empty() && files[n].name == e.subject) subject = paths[n];
        throw InputError(subject, e.what());
    }
    write_output(a.out, image);
    std::printf("%s: %zu files, %zu bytes\n", a.out.c_str(), files.size(), image.size());
    return 0;
}

}  // namespace

Command add_disk_command(CLI::App& app) {
    // The parser fills these fields after this function has returned, so the lambda's copy of the
    // pointer keeps them alive until the command runs.
    auto a = std::make_shared<DiskArgs>();
    CLI::App* disk_app =
        app.add_subcommand("disk", "write a 1.44 MB DOS floppy image holding the files given");
    disk_app->add_option("FILES", a->files, "the files, each under its DOS 8.3 name");
    disk_app->add_option("-o,--output", a->out, "the image to write")->type_name("OUT.IMG");
    disk_app->footer(
        "Examples:\n"
        "  screenfile disk -o MENU.IMG MENU.EXE SNAP.EXE\n"
        "The files go into the root folder (224 at most, 1,457,664 bytes in all) under\n"
        "their names in upper case, which must be DOS 8.3 names. DOSBox mounts the image\n"
        "with 'imgmount a MENU.IMG -t floppy'; mtools reads it with 'mdir -i MENU.IMG'.");
    return {disk_app, [a] { return disk(*a); }};
}

}  // namespace screenfile::cli
