// screenfile gallery: a static page of the screen files in folders: each
// screen's thumbnail and full-size picture (drawn as show --png draws them),
// its geometry, the adapter it needs, the key list a batch file beside it
// gives it, and the files it could not show with the reason. One HTML file
// and the pictures: no script, nothing from the network.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "command.h"
#include "command_files.h"
#include "drawn_screen.h"
#include "lib/art/picture.h"
#include "lib/error.h"
#include "lib/files.h"
#include "lib/geometry.h"

namespace screenfile::cli {
namespace {

namespace fs = std::filesystem;

// Thumbnails are the picture scaled down by a whole factor to at most this wide.
constexpr unsigned THUMBNAIL_WIDTH = 240;

struct GalleryArgs {
    std::vector<std::string> dirs;
    std::string out;
};

// Works byte by byte, so the result keeps the length of the input and key_lists can use offsets
// found in the upper-case line on the line as written. The cast matters because toupper takes no
// negative char values.
std::string upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Escapes text for element content and for attribute values in double quotes. One pass over the
// input means the & of an entity just written is not escaped again; bytes outside ASCII pass
// through unchanged.
std::string html(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// A key list a batch file gives a program: the text after the first /K of a
// line that runs it, up to a ";" or the line's end.
struct KeyList {
    std::string keys;
    std::string batch;  // the batch file's name
};

// The batch files of a folder: for each program they run with /K (by its
// name in upper case, without .EXE), the first key list.
std::map<std::string, KeyList> key_lists(const fs::path& dir) {
    std::map<std::string, KeyList> lists;
    std::error_code ec;
    std::vector<fs::path> batches;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.is_regular_file() && upper(e.path().extension().string()) == ".BAT")
            batches.push_back(e.path());
    // Directory order is unspecified; sorting fixes which batch file comes first, and with it
    // which key list a program run by two of them gets.
    std::sort(batches.begin(), batches.end());
    for (const fs::path& batch : batches) {
        // Binary mode leaves the CR of a DOS line end in the line whatever the platform; the cut
        // at ";" or CR below removes it.
        std::ifstream in(batch, std::ios::binary);
        for (std::string line; std::getline(in, line);) {
            // Matching is done on the upper-case copy, but the keys are cut from line itself and
            // keep their case. For "@CALL C:\DOS\MENU.EXE /k12q;x" the steps below give the
            // program MENU and the keys 12q.
            std::string words = upper(line);
            size_t at = words.find_first_not_of(" \t@");
            if (at == std::string::npos) continue;
            if (words.compare(at, 5, "CALL ") == 0) at = words.find_first_not_of(' ', at + 5);
            if (at == std::string::npos) continue;
            // A slash ends the name as a blank does, so MENU/K12 is read as MENU with the keys 12.
            size_t end = words.find_first_of(" \t/", at);
            std::string program = words.substr(at, end == std::string::npos ? end : end - at);
            // A DOS path: the name after the last \ or drive colon.
            program = program.substr(program.find_last_of("\\:") + 1);
            if (program.ends_with(".EXE")) program.resize(program.size() - 4);
            size_t k = words.find("/K", end == std::string::npos ? words.size() : end);
            if (program.empty() || k == std::string::npos || lists.count(program)) continue;
            std::string keys = line.substr(k + 2);
            keys = keys.substr(0, keys.find_first_of(";\r"));
            while (!keys.empty() && (keys.back() == ' ' || keys.back() == '\t')) keys.pop_back();
            lists[program] = {keys, batch.filename().string()};
        }
    }
    return lists;
}

// The picture scaled down by a whole factor, each pixel the mean of its box.
art::PictureArt thumbnail(const art::PictureArt& full) {
    // Rounded up, so the result does not exceed THUMBNAIL_WIDTH: 720 wide gives 959 / 240 = 3 and
    // 240 pixels, 640 gives 879 / 240 = 3 and 213. The bound of 1 matters for a width of 0, which
    // would otherwise make the divisor 0.
    unsigned factor = std::max(1u, (full.width + THUMBNAIL_WIDTH - 1) / THUMBNAIL_WIDTH);
    art::PictureArt small;
    small.width = full.width / factor;
    // Pixels left over at the right and bottom are dropped: 350 rows by 3 give 116, which use 348.
    // A picture lower than the factor still gets one row.
    small.height = std::max(1u, full.height / factor);
    // A mean need not be one of the palette's colours, so the small picture stores three bytes a
    // pixel in rgb and leaves pixels and colours unset.
    small.rgb.resize(size_t(small.width) * small.height * 3);
    for (unsigned y = 0; y < small.height; ++y)
        for (unsigned x = 0; x < small.width; ++x)
            for (unsigned c = 0; c < 3; ++c) {
                unsigned sum = 0, count = 0;
                // Rows need the height test because a picture lower than the factor cannot fill
                // its one box; columns need none, as small.width * factor is at most full.width.
                // The divisor is therefore count and not the factor squared.
                for (unsigned dy = 0; dy < factor && y * factor + dy < full.height; ++dy)
                    for (unsigned dx = 0; dx < factor; ++dx) {
                        size_t i = size_t(y * factor + dy) * full.width + x * factor + dx;
                        sum += full.colours[full.pixels[i]][c];
                        ++count;
                    }
                small.rgb[(size_t(y) * small.width + x) * 3 + c] = uint8_t(sum / count);
            }
    return small;
}

// Text screens are measured in cells from the header, graphics screens in pixels from the drawn
// picture. A four-bank layout names Hercules where other screens name the mode, such as 03h for a
// screen_mode of 3.
std::string geometry(const ScreenFileInfo& info, const art::PictureArt& picture) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%02Xh", info.screen_mode);
    if (info.layout_type == layout::LAYOUT_TEXT)
        return std::to_string(info.screen_columns) + " × " + std::to_string(info.line_count) +
               " text, mode " + mode;
    return std::to_string(picture.width) + " × " + std::to_string(picture.height) + " graphics, " +
           (info.layout_type == layout::LAYOUT_FOUR_BANK ? "Hercules" : mode);
}

// One figure of the page. full and thumb are file names inside the site folder, used both for
// writing the pictures and as links relative to index.html; keys is empty when no batch file of
// the folder runs the program with /K.
struct Shown {
    std::string name, full, thumb, geometry, adapter;
    unsigned thumb_width = 0, thumb_height = 0;
    std::optional<KeyList> keys;
};
struct NotShown {
    std::string name, reason;
};

// The caption's 240px matches THUMBNAIL_WIDTH, so change the two together; pixelated keeps the
// pixels sharp when the browser enlarges a thumbnail.
const char* const STYLE =
    "body{font-family:sans-serif;margin:1em;background:#f4f4f4;color:#111}"
    "figure{display:inline-block;vertical-align:top;margin:0 1em 1em 0;padding:.5em;"
    "background:#fff;border:1px solid #ccc}"
    "figure img{display:block;image-rendering:pixelated}"
    "figcaption{font-size:90%;margin-top:.4em;max-width:240px}"
    "code{background:#eee;padding:0 .2em}";

std::string page(const std::vector<std::string>& dirs, const std::vector<Shown>& shown,
                 const std::vector<NotShown>& not_shown) {
    std::string folders;
    for (const std::string& d : dirs) folders += (folders.empty() ? "" : ", ") + html(d);
    std::string out =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<title>Screen files: " +
        folders + "</title>\n<style>" + STYLE +
        "</style>\n</head>\n<body>\n<h1>Screen files</h1>\n<p>" + std::to_string(shown.size()) +
        " screen files from " + folders + ".</p>\n";
    for (const Shown& s : shown) {
        out += "<figure id=\"" + html(s.name) + "\">\n<a href=\"" + html(s.full) +
               "\"><img src=\"" + html(s.thumb) + "\" width=\"" + std::to_string(s.thumb_width) +
               "\" height=\"" + std::to_string(s.thumb_height) + "\" alt=\"" + html(s.name) +
               "\"></a>\n" + "<figcaption><b>" + html(s.name) + "</b><br>" + html(s.geometry) +
               "<br>adapter: " + s.adapter;
        if (s.keys)
            out +=
                "<br>keys: <code>" + html(s.keys->keys) + "</code> (" + html(s.keys->batch) + ")";
        out += "</figcaption>\n</figure>\n";
    }
    if (!not_shown.empty()) {
        out += "<h2>Not shown</h2>\n<ul>\n";
        for (const NotShown& n : not_shown)
            out += "<li><b>" + html(n.name) + "</b>: " + html(n.reason) + "</li>\n";
        out += "</ul>\n";
    }
    return out + "</body>\n</html>\n";
}

// A picture's name in the site, not yet taken.
std::string picture_name(const std::string& stem, const char* suffix,
                         std::set<std::string>& taken) {
    // insert both tests and reserves the name. With MENU.EXE in two folders the first gets
    // MENU.png and MENU-thumb.png, the second MENU-2.png and MENU-2-thumb.png.
    std::string name = stem + suffix + ".png";
    for (int n = 2; !taken.insert(name).second; ++n)
        name = stem + "-" + std::to_string(n) + suffix + ".png";
    return name;
}

int gallery(const GalleryArgs& a) {
    if (a.dirs.empty()) throw UsageError("gallery takes the DIR of screen files");
    if (a.out.empty()) throw UsageError("gallery needs -o SITE");
    std::vector<std::pair<fs::path, std::map<std::string, KeyList>>> folders;
    // Folders are checked and their batch files read before the site folder is made, so a wrong
    // DIR stops the command with nothing written.
    for (const std::string& d : a.dirs) {
        std::error_code ec;
        if (!fs::is_directory(d, ec)) throw InputError(d, "not a folder");
        folders.emplace_back(d, key_lists(d));
    }
    make_folder(a.out);

    std::vector<Shown> shown;
    std::vector<NotShown> not_shown;
    std::set<std::string> taken = {"index.html"};
    KeepMachine keep;
    for (const auto& [dir, lists] : folders) {
        std::vector<fs::path> files;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir, ec))
            if (e.is_regular_file() && upper(e.path().extension().string()) == ".EXE")
                files.push_back(e.path());
        std::sort(files.begin(), files.end());
        for (const fs::path& path : files) {
            // With several folders the path tells files of the same name apart, in the captions
            // and in the figure ids.
            std::string name = folders.size() > 1 ? path.string() : path.filename().string();
            // An InputError costs just this file, which goes to not_shown; another kind of
            // exception leaves the function before index.html is written.
            try {
                Bytes file = read_input(path.string());
                ScreenFileInfo info = read_screen(path.string(), file);
                sim::CardConfig card = card_for(info);
                art::PictureArt full = picture_art(draw_screen(path.string(), file, card));
                Shown s;
                s.name = name;
                std::string stem = path.stem().string();
                s.full = picture_name(stem, "", taken);
                s.thumb = picture_name(stem, "-thumb", taken);
                art::PictureArt small = thumbnail(full);
                s.thumb_width = small.width;
                s.thumb_height = small.height;
                write_output((fs::path(a.out) / s.full).string(), art::write_png(full));
                write_output((fs::path(a.out) / s.thumb).string(), art::write_png(small));
                s.geometry = geometry(info, full);
                s.adapter = adapter_name(card);
                // key_lists stores names in upper case without .EXE, so the stem is brought to the
                // same form.
                auto list = lists.find(upper(stem));
                if (list != lists.end()) s.keys = list->second;
                // Reached after both pictures are written, so the page has no figure for a file
                // whose writing threw.
                shown.push_back(std::move(s));
            } catch (const InputError& e) {
                std::fprintf(stderr, "screenfile: %s: %s\n", e.subject.c_str(), e.what());
                not_shown.push_back({name, e.what()});
            }
        }
    }
    std::string index = (fs::path(a.out) / "index.html").string();
    std::string text = page(a.dirs, shown, not_shown);
    write_output(index, Bytes(text.begin(), text.end()));
    std::printf("%s: %zu screen files shown, %zu not\n", index.c_str(), shown.size(),
                not_shown.size());
    return not_shown.empty() ? 0 : 1;
}

}  // namespace

Command add_gallery_command(CLI::App& app) {
    // The parser writes into *a after this function has returned, so the options' targets must
    // outlive it; the lambda's copy of the pointer keeps them alive until the command runs.
    auto a = std::make_shared<GalleryArgs>();
    CLI::App* gallery_app =
        app.add_subcommand("gallery", "write a static web page of the screen files in folders");
    gallery_app->add_option("DIR", a->dirs, "folders of screen files (*.EXE)");
    gallery_app->add_option("-o,--output", a->out, "the folder of the site: SITE/index.html")
        ->type_name("SITE");
    gallery_app->footer(
        "Examples:\n"
        "  screenfile gallery archive -o site\n"
        "  screenfile gallery menus captures -o site\n"
        "Each screen file gets a thumbnail linked to its full-size picture (as show --png\n"
        "draws it on the adapter it needs), its geometry and adapter, and the key list a\n"
        "batch file beside it gives it with /K. Files that cannot be shown are listed with\n"
        "the reason, and the exit code is then 1. The page needs no script or network.");
    return {gallery_app, [a] { return gallery(*a); }};
}

}  // namespace screenfile::cli
