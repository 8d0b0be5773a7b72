// Running screenfile as a user does, from a folder of the test's own: the
// exit code and what it printed on standard output and standard error.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace screenfile::test {

namespace fs = std::filesystem;

struct Result {
    int exit_code;
    std::string out, err;
};

inline std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Runs a shell command line with its output in out.txt and err.txt of `into`.
inline Result run_shell(const std::string& command, const fs::path& into) {
    fs::path out = into / "out.txt", err = into / "err.txt";
    std::string line = command + " >'" + out.string() + "' 2>'" + err.string() + "'";
    int status = std::system(line.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
}

// The names of the files in a test's folder, less run_shell's own two.
inline std::set<std::string> folder_files(const fs::path& dir) {
    std::set<std::string> names;
    for (auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    names.erase("out.txt");
    names.erase("err.txt");
    return names;
}

// A new empty folder for the running test, named after it and the process.
inline fs::path fresh_test_folder(const std::string& kind) {
    fs::path dir = fs::temp_directory_path() /
                   ("screenfile_" + kind + "_" + std::to_string(::getpid()) + "_" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

}  // namespace screenfile::test
