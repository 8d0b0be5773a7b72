#include "dos_text.h"

#include <cctype>
#include <filesystem>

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
    return fits ? name : "SCREEN.EXE";
}

std::string dos_text_lines(const std::string& dos_text) {
    std::string out;
    for (char c : dos_text)
        if (c != '\r') out += c;
    if (!out.empty() && out.back() != '\n') out += '\n';
    return out;
}

}  // namespace screenfile::cli
