// What the two PCs' runners share: the session's temporary directory, file
// reading and writing, the batch text, and the exit codes read back.
#pragma once

#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "session.h"

namespace pc::backend {

namespace fs = std::filesystem;

std::string upper(std::string s);

// A temporary directory of the session's own, removed when it goes.
class TempDir {
public:
    explicit TempDir(const char* prefix);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

bool write_file(const fs::path& path, const std::string& text);
bool write_file(const fs::path& path, std::span<const uint8_t> bytes);
std::vector<uint8_t> read_file(const fs::path& path);
std::string read_text(const fs::path& path);

// Every regular file of `folder`, by upper-cased name.
Files read_folder(const fs::path& folder);

// The batch's lines, CR LF ended, each program's line followed by the lines
// that record its exit code as this PC's shell can.
std::string batch_text(const Session& session,
                       const std::function<std::vector<std::string>(int program)>& code_lines);

// Fills in the exit codes from the CODE<n>.TXT files.
void read_exit_codes(const Session& session, Result& result);

Result failure(std::string error);

constexpr const char* BATCH_NAME = "RUN.BAT";

Result run_dosbox(const Session& session);
Result run_qemu(const Session& session);
std::string check_dosbox(const Session& session);
std::string check_qemu(const Session& session);

}  // namespace pc::backend
