#include "files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <filesystem>

#include "error.h"

namespace screenfile {

namespace {

std::string strerror_text(int error) { return std::strerror(error); }

bool write_all(int fd, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// Permissions a plain create would give: 0666 less the umask.
mode_t create_mode() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

std::string limit_text() {
    return std::to_string(INPUT_LIMIT / (1024 * 1024)) + " MB";
}

// The file a chain of symbolic links ends at, existing or not; relative
// links are taken from the folder of the link that holds them.
std::string link_target(const std::string& path) {
    namespace fs = std::filesystem;
    fs::path at = path;
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(at, ec))) return at.string();
        fs::path to = fs::read_symlink(at, ec);
        if (ec) throw Error("cannot write: " + ec.message());
        at = to.is_absolute() ? to : at.parent_path() / to;
    }
    throw Error("cannot write: " + strerror_text(ELOOP));
}

}  // namespace

int own_descriptor(const std::string& path) {
    if (path == "-" || path == "/dev/stdout") return 1;
    if (path == "/dev/stderr") return 2;
    for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        std::string p = prefix;
        if (path.rfind(p, 0) != 0 || path.size() == p.size() || path.size() > p.size() + 6)
            continue;
        int fd = 0;
        for (char c : path.substr(p.size())) {
            if (c < '0' || c > '9') return -1;
            fd = fd * 10 + (c - '0');
        }
        return fd;
    }
    return -1;
}

namespace {

// Writes straight into what is already open for writing: a terminal, a
// pipe, a device node, or a file the shell redirected.
void write_in_place(const std::string& path, const std::vector<uint8_t>& bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) throw Error("cannot write: " + strerror_text(errno));
    bool ok = write_all(fd, bytes);
    int error = errno;
    if (::close(fd) != 0 && ok) ok = false, error = errno;
    if (!ok) throw Error("cannot write: " + strerror_text(error));
}

// A new file beside `path`, renamed over it only when whole. An existing
// file keeps its permissions.
void replace_whole(const std::string& path, const std::vector<uint8_t>& bytes) {
    struct stat old {};
    mode_t mode = ::stat(path.c_str(), &old) == 0 ? old.st_mode & 07777 : create_mode();
    std::string temp = path + ".tmpXXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) throw Error("cannot write: " + strerror_text(errno));
    bool ok = write_all(fd, bytes) && ::fchmod(fd, mode) == 0;
    int error = errno;
    if (::close(fd) != 0 && ok) ok = false, error = errno;
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) ok = false, error = errno;
    if (ok) return;
    ::unlink(temp.c_str());
    throw Error("cannot write: " + strerror_text(error));
}

// A new file at `path`, where there is none: written whole into a file of
// no name in its folder, which takes the name only then, so that no
// half-written file is ever seen under it or left behind, and made as a
// plain create makes one. False when the system makes no such files, or the
// name is taken meanwhile: the caller then writes it as replace_whole does.
// A trial (`trying`) throws nothing: false for any failure, nothing left.
bool create_whole(const std::string& path, const std::vector<uint8_t>& bytes, bool trying = false) {
    std::string folder = std::filesystem::path(path).parent_path().string();
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    if (!write_all(fd, bytes)) {
        int error = errno;
        ::close(fd);
        if (trying) return false;
        throw Error("cannot write: " + strerror_text(error));
    }
    char name[32];
    std::snprintf(name, sizeof name, "/proc/self/fd/%d", fd);
    bool linked = ::linkat(AT_FDCWD, name, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
    int error = errno;
    if (::close(fd) != 0 && linked) {
        error = errno;
        ::unlink(path.c_str());
        if (trying) return false;
        throw Error("cannot write: " + strerror_text(error));
    }
    return linked;
}

}  // namespace

std::vector<uint8_t> read_file(const std::string& path) {
    bool standard_input = path == "-";
    int fd = standard_input ? ::dup(STDIN_FILENO) : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw Error("cannot read: " + strerror_text(errno));
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        throw Error("cannot read: is a directory");
    }
    std::vector<uint8_t> bytes;
    // A plain file is read in one go, one byte more than its size asked for:
    // a read that gives less is at its end. Anything else (a pipe, a device)
    // is read in pieces, up to the limit.
    bool sized = S_ISREG(st.st_mode) && st.st_size > 0;
    size_t piece = sized ? std::min<size_t>(size_t(st.st_size) + 1, INPUT_LIMIT + 1) : 65536;
    for (;;) {
        size_t have = bytes.size();
        if (have > INPUT_LIMIT) {
            ::close(fd);
            throw Error("larger than " + limit_text() + ", more than any art or screen file");
        }
        bytes.resize(have + piece);
        ssize_t n = ::read(fd, bytes.data() + have, piece);
        if (n < 0 && errno == EINTR) {
            bytes.resize(have);
            continue;
        }
        if (n < 0) {
            int error = errno;
            ::close(fd);
            throw Error("cannot read: " + strerror_text(error));
        }
        bytes.resize(have + size_t(n));
        if (n == 0 || (sized && size_t(n) < piece)) break;
        piece = 65536;
    }
    ::close(fd);
    return bytes;
}

void write_file_atomic(const std::string& path, const std::vector<uint8_t>& bytes) {
    if (int fd = own_descriptor(path); fd >= 0) {
        if (::isatty(fd))
            throw Error("cannot write: not to a terminal: redirect it to a file or a program");
        // As the shell opened it: at its offset, a redirected file not renamed over.
        std::fflush(nullptr);
        if (!write_all(fd, bytes)) throw Error("cannot write: " + strerror_text(errno));
        return;
    }
    // Most writes make a new file (a batch's pictures, each its own): tried
    // first, with no look-up of the name before. A name taken (by a file, a
    // link, a device), or any failure, is then looked at as below.
    if (create_whole(path, bytes, true)) return;
    // A path that is no symbolic link is its own target, and its lstat is its stat.
    std::string target = path;
    struct stat st {};
    int found = ::lstat(path.c_str(), &st);
    if (found == 0 && S_ISLNK(st.st_mode)) {
        target = link_target(path);
        found = ::stat(target.c_str(), &st);
    }
    if (found != 0) {
        if (errno != ENOENT) throw Error("cannot write: " + strerror_text(errno));
        if (!create_whole(target, bytes)) replace_whole(target, bytes);
        return;
    }
    if (S_ISREG(st.st_mode)) return replace_whole(target, bytes);
    if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return write_in_place(target, bytes);
    throw Error("cannot write: " + (S_ISDIR(st.st_mode) ? strerror_text(EISDIR)
                                                        : std::string("not a file, a device or a pipe")));
}

}  // namespace screenfile
