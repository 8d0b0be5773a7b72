/*
 * Checks and converts text that passes between the host and DOS. Both name checks split at the
 * first dot, so a second dot lands in the extension and the name is refused.
 */
#include "dos_text.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string_view>

namespace screenfile::cli {

std::string dos_program_name(const std::string& path) {
    std::string name = std::filesystem::path(path).filename().string();
    for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
    size_t dot = name.find('.');
    std::string base = name.substr(0, dot);
    std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    bool fits = !base.empty() && base.size() <= 8 && (ext == "EXE" || ext == "COM");
    for (char c : base)
        fits = fits && (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-');
    // "menu.exe" gives MENU.EXE, while "my file.exe" has a space and gives SCREEN.EXE.
    return fits ? name : "SCREEN.EXE";
}

bool is_dos_file_name(const std::string& name) {
    auto allowed = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) ||
               std::string_view("!#$%&'()-@^_`{}~").find(c) != std::string_view::npos;
    };
    size_t dot = name.find('.');
    std::string_view base = std::string_view(name).substr(0, dot);
    // Without the test for npos, dot + 1 would wrap to 0 and the whole name would count as its
    // extension.
    std::string_view ext = dot == std::string::npos ? "" : std::string_view(name).substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
    // "MENU" passes without an extension, but "MENU." does not.
    if (dot != std::string::npos && ext.empty()) return false;
    return std::all_of(base.begin(), base.end(), allowed) &&
           std::all_of(ext.begin(), ext.end(), allowed);
}

std::string dos_text_lines(const std::string& dos_text) {
    std::string out;
    for (char c : dos_text)
        if (c != '\r') out += c;
    // "A\r\nB" becomes "A\nB\n"; text of carriage returns alone stays empty.
    if (!out.empty() && out.back() != '\n') out += '\n';
    return out;
}

}  // namespace screenfile::cli
