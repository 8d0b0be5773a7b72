// The example ANSI art Debian's ansilove package ships, read where the
// package put it (its files, not copies of ours), for tests that hold our
// reading against ansilove's pictures and DOSBox's screens.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace ansilove {

// The examples by file name: the five the package ships.
constexpr const char* EXAMPLES[] = {"bs-alove.ans", "bs-ansilove.ans", "cl!-al02.ans",
                                    "cl!-al05.ans", "n-silove.ans"};

inline bool installed() {
    return std::system("command -v ansilove >/dev/null 2>&1") == 0;
}

// The package's files with the extension .ans, as dpkg lists them; empty
// when it is not installed (or its documentation was left out).
inline std::vector<std::filesystem::path> listed_art() {
    std::string listing;
    if (FILE* pipe = popen("dpkg -L ansilove 2>/dev/null", "r")) {
        char buffer[4096];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) listing.append(buffer, n);
        pclose(pipe);
    }
    std::vector<std::filesystem::path> found;
    for (size_t at = 0, end; at < listing.size(); at = end + 1) {
        end = listing.find('\n', at);
        if (end == std::string::npos) end = listing.size();
        std::filesystem::path p = listing.substr(at, end - at);
        if (p.extension() == ".ans" && std::filesystem::is_regular_file(p)) found.push_back(p);
    }
    return found;
}

// Where the package put the example of that name; empty when it did not.
inline std::filesystem::path example(const std::vector<std::filesystem::path>& listed,
                                     const std::string& name) {
    for (const auto& p : listed)
        if (p.filename() == name) return p;
    return {};
}

}  // namespace ansilove
