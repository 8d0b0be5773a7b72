#include "batch.h"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>

#include "command.h"

namespace screenfile::cli {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Outcome {
    bool ok = false;
    std::string out, err;
};

// What a worker says when a file is done.
struct Report {
    uint64_t index;
    uint64_t ok;
};

// A process that does file after file: it reads a file's index from its
// channel, does the work with its standard output and error going into
// two memory files, and writes a Report back. Those files are the parent's
// as well, so what the work printed before a crash is still there to read.
struct Worker {
    pid_t pid = -1;
    int channel = -1;         // the parent's end: indices out, reports in
    int out = -1, err = -1;   // memory files the worker's stdout and stderr go to
    off_t out_taken = 0, err_taken = 0;  // how far the parent has read them
    std::optional<size_t> file;  // the file it is doing
};

bool read_whole(int fd, void* to, size_t size) {
    auto* p = static_cast<uint8_t*>(to);
    while (size > 0) {
        ssize_t n = ::read(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

// Sent whole or not at all (a worker that ended gives EPIPE, not a signal).
bool send_whole(int fd, const void* from, size_t size) {
    auto* p = static_cast<const uint8_t*>(from);
    while (size > 0) {
        ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

// One file's work with its failures turned into the message main would
// print; true when it succeeded.
bool do_file(const std::string& file, const std::function<void(const std::string&)>& work) {
    try {
        work(file);
        return true;
    } catch (const InputError& e) {
        std::fprintf(stderr, "screenfile: %s: %s\n", e.subject.c_str(), e.what());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "screenfile: %s: %s\n", file.c_str(), e.what());
    }
    return false;
}

// Up to this much memory a worker keeps between files.
constexpr int WORKER_KEEPS = 64 << 20;

// Runs in the worker until its channel closes.
[[noreturn]] void serve(const std::vector<std::string>& files,
                        const std::function<void(const std::string&)>& work, int channel, int out,
                        int err) {
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    close(out);
    close(err);
    // Memory freed after one file is kept for the next, which needs about as
    // much again: large blocks come from the heap rather than fresh mappings,
    // and the heap is not given back, so no file pays for faulting it in.
    mallopt(M_MMAP_THRESHOLD, WORKER_KEEPS);
    mallopt(M_TRIM_THRESHOLD, WORKER_KEEPS);
    uint64_t index = 0;
    while (read_whole(channel, &index, sizeof index) && index < files.size()) {
        Report report{index, do_file(files[index], work) ? 1u : 0u};
        std::fflush(stdout);
        std::fflush(stderr);
        if (!send_whole(channel, &report, sizeof report)) break;
    }
    _exit(0);
}

// Up to this much a memory file keeps of what was read from it; past it the
// file is emptied.
constexpr off_t MEMORY_FILE_KEPT = 1 << 20;

// What a memory file got since the last take: `taken` is how far it was
// read. Called while the worker is between files, so the file can then be
// emptied: the worker shares its offset, so its next output starts at the
// beginning. Most files print a line, which takes one read.
std::string take(int fd, off_t& taken) {
    std::string text;
    char piece[4096];
    for (;;) {
        ssize_t n = pread(fd, piece, sizeof piece, taken);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(piece, size_t(n));
        taken += n;
        if (size_t(n) < sizeof piece) break;  // the end of the file
    }
    if (taken > MEMORY_FILE_KEPT && ftruncate(fd, 0) == 0 && lseek(fd, 0, SEEK_SET) == 0) taken = 0;
    return text;
}

void close_worker(Worker& w) {
    for (int* fd : {&w.channel, &w.out, &w.err})
        if (*fd >= 0) close(*fd), *fd = -1;
    w.pid = -1;
}

// Starts a worker; the others' descriptors are closed in it, so that a
// worker's channel reads as ended as soon as that worker is.
bool start(Worker& w, const std::vector<Worker>& others, const std::vector<std::string>& files,
           const std::function<void(const std::string&)>& work) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
    w.channel = pair[0];
    w.out_taken = w.err_taken = 0;
    w.out = memfd_create("screenfile-out", MFD_CLOEXEC);
    w.err = memfd_create("screenfile-err", MFD_CLOEXEC);
    if (w.out < 0 || w.err < 0) {
        int error = errno;
        close(pair[1]);
        close_worker(w);
        errno = error;
        return false;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = fork();
    if (pid < 0) {
        int error = errno;
        close(pair[1]);
        close_worker(w);
        errno = error;
        return false;
    }
    if (pid == 0) {
        for (const Worker& o : others)
            if (&o != &w)
                for (int fd : {o.channel, o.out, o.err})
                    if (fd >= 0) close(fd);
        close(pair[0]);
        serve(files, work, pair[1], w.out, w.err);
    }
    close(pair[1]);
    w.pid = pid;
    return true;
}

// The reason a worker that ended without saying why ended.
std::string ending(int status) {
    if (WIFSIGNALED(status))
        return std::string("its work ended on signal ") + std::to_string(WTERMSIG(status)) + " (" +
               strsignal(WTERMSIG(status)) + ")";
    return "its work ended with code " + std::to_string(WEXITSTATUS(status));
}

class Progress {
public:
    Progress(size_t total) : total_(total), shown_(isatty(STDERR_FILENO) && total > 1) {}

    void update(size_t done, size_t failed, bool force = false) {
        if (!shown_) return;
        auto now = Clock::now();
        if (!force && now - last_ < std::chrono::milliseconds(100)) return;
        last_ = now;
        constexpr size_t WIDTH = 30;
        size_t finished = done + failed;
        size_t filled = total_ ? finished * WIDTH / total_ : WIDTH;
        std::fprintf(stderr, "\r\033[K[%s%s] %zu done, %zu failed, %zu left",
                     std::string(filled, '#').c_str(), std::string(WIDTH - filled, '.').c_str(),
                     done, failed, total_ - finished);
        std::fflush(stderr);
        drawn_ = true;
    }
    // Takes the bar off its line so that a message can go there.
    void clear() {
        if (!drawn_) return;
        std::fprintf(stderr, "\r\033[K");
        drawn_ = false;
    }

private:
    size_t total_;
    bool shown_;
    bool drawn_ = false;
    Clock::time_point last_{};
};

}  // namespace

unsigned default_jobs() {
    unsigned n = std::thread::hardware_concurrency();
    return n ? n : 1;
}

std::string output_path(const std::string& input, const std::string& out_dir,
                        const std::string& extension) {
    fs::path in(input);
    fs::path name = in.stem();
    name += extension;
    return ((out_dir.empty() ? in.parent_path() : fs::path(out_dir)) / name).string();
}

int for_each_file(const std::vector<std::string>& files, unsigned jobs,
                  const std::function<void(const std::string& file)>& work) {
    if (files.size() == 1) {
        work(files[0]);
        return 0;
    }
    if (jobs == 0) jobs = default_jobs();
    std::vector<Worker> workers(std::clamp<size_t>(jobs, 1, std::max<size_t>(files.size(), 1)));
    std::vector<std::optional<Outcome>> outcomes(files.size());
    size_t next = 0, printed = 0, done = 0, failed = 0;
    Progress progress(files.size());

    // Prints what the finished files in order have to say.
    auto print_ready = [&] {
        bool printed_any = false;
        while (printed < files.size() && outcomes[printed]) {
            const Outcome& o = *outcomes[printed];
            // The bar is off its line before any other output, and drawn again after.
            if (!o.out.empty() || !o.err.empty()) progress.clear();
            std::fwrite(o.out.data(), 1, o.out.size(), stdout);
            std::fflush(stdout);
            std::fwrite(o.err.data(), 1, o.err.size(), stderr);
            printed_any |= !o.out.empty() || !o.err.empty();
            outcomes[printed].reset();  // what is printed need not stay in memory
            ++printed;
        }
        return printed_any;
    };
    auto finish = [&](size_t index, Outcome o) {
        (o.ok ? done : failed)++;
        outcomes[index] = std::move(o);
        bool cleared = print_ready();
        progress.update(done, failed, cleared);
    };
    // A worker that ended: its file, if it had one, failed with what it
    // printed, or with why it ended; a new worker takes its place.
    auto ended = [&](Worker& w) {
        int status = 0;
        waitpid(w.pid, &status, 0);
        if (w.file) {
            Outcome o{WIFEXITED(status) && WEXITSTATUS(status) == 0, take(w.out, w.out_taken),
                      take(w.err, w.err_taken)};
            if (!o.ok && o.err.empty())
                o.err = "screenfile: " + files[*w.file] + ": " + ending(status) + "\n";
            finish(*w.file, std::move(o));
            w.file.reset();
        }
        close_worker(w);
    };

    while (printed < files.size()) {
        // Every idle worker (started when there is none) takes the next file.
        for (Worker& w : workers) {
            if (next == files.size()) break;
            if (w.file) continue;
            if (w.pid < 0 && !start(w, workers, files, work)) {
                // With no worker at all the file cannot be done; else the
                // others go on and this one is tried again.
                std::string why = strerror(errno);
                bool any = false;
                for (const Worker& o : workers) any |= o.pid >= 0;
                if (!any) {
                    size_t index = next++;
                    finish(index, {false, "", "screenfile: " + files[index] +
                                                  ": cannot start its work: " + why + "\n"});
                }
                continue;
            }
            uint64_t index = next;
            w.file = next++;
            if (!send_whole(w.channel, &index, sizeof index)) ended(w);
        }

        std::vector<pollfd> polls;
        std::vector<Worker*> polled;
        for (Worker& w : workers)
            if (w.file) {
                polls.push_back({w.channel, POLLIN, 0});
                polled.push_back(&w);
            }
        if (polls.empty()) continue;
        if (poll(polls.data(), polls.size(), 200) < 0 && errno != EINTR) break;
        for (size_t k = 0; k < polls.size(); ++k) {
            if (!(polls[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            Worker& w = *polled[k];
            Report report{};
            if (!read_whole(w.channel, &report, sizeof report) || report.index != *w.file) {
                ended(w);
                continue;
            }
            size_t index = *w.file;
            w.file.reset();
            finish(index, {report.ok != 0, take(w.out, w.out_taken), take(w.err, w.err_taken)});
        }
    }
    for (Worker& w : workers)
        if (w.pid >= 0) {
            close(w.channel);
            w.channel = -1;
            waitpid(w.pid, nullptr, 0);
            close_worker(w);
        }
    progress.update(done, failed, true);
    progress.clear();
    std::fprintf(stderr, "screenfile: %zu files: %zu done, %zu failed\n", files.size(), done,
                 failed);
    return failed ? 1 : 0;
}

}  // namespace screenfile::cli
