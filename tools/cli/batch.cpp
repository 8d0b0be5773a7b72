#include "batch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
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

struct Running {
    pid_t pid = -1;
    size_t index = 0;
    int fds[2] = {-1, -1};  // the child's stdout and stderr
    Outcome outcome;
};

// Runs in the child: the work with stdout and stderr going to the pipes.
[[noreturn]] void child(const std::string& file,
                        const std::function<void(const std::string&)>& work, int out, int err) {
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    close(out);
    close(err);
    int code = 0;
    try {
        work(file);
    } catch (const InputError& e) {
        std::fprintf(stderr, "screenfile: %s: %s\n", e.subject.c_str(), e.what());
        code = 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "screenfile: %s: %s\n", file.c_str(), e.what());
        code = 1;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(code);
}

std::optional<Running> start(size_t index, const std::string& file,
                             const std::function<void(const std::string&)>& work) {
    int out[2], err[2];
    if (pipe(out) != 0) return std::nullopt;
    if (pipe(err) != 0) {
        close(out[0]), close(out[1]);
        return std::nullopt;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = fork();
    if (pid < 0) {
        for (int fd : {out[0], out[1], err[0], err[1]}) close(fd);
        return std::nullopt;
    }
    if (pid == 0) {
        close(out[0]);
        close(err[0]);
        child(file, work, out[1], err[1]);
    }
    close(out[1]);
    close(err[1]);
    Running r;
    r.pid = pid;
    r.index = index;
    r.fds[0] = out[0];
    r.fds[1] = err[0];
    return r;
}

// The reason a child that ended without saying why ended.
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
    jobs = std::max(1u, jobs);
    std::vector<std::optional<Outcome>> outcomes(files.size());
    std::deque<Running> running;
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

    while (printed < files.size()) {
        while (running.size() < jobs && next < files.size()) {
            if (std::optional<Running> r = start(next, files[next], work)) {
                running.push_back(std::move(*r));
            } else {
                finish(next, {false, "", "screenfile: " + files[next] +
                                             ": cannot start its work: " + strerror(errno) + "\n"});
            }
            ++next;
        }
        if (running.empty()) continue;

        std::vector<pollfd> polls;
        for (const Running& r : running)
            for (int fd : r.fds)
                if (fd >= 0) polls.push_back({fd, POLLIN, 0});
        if (!polls.empty() && poll(polls.data(), polls.size(), 200) < 0 && errno != EINTR) break;
        char buffer[65536];
        for (Running& r : running)
            for (int k = 0; k < 2; ++k) {
                if (r.fds[k] < 0) continue;
                pollfd p{r.fds[k], POLLIN, 0};
                if (poll(&p, 1, 0) <= 0) continue;
                ssize_t n = read(r.fds[k], buffer, sizeof buffer);
                if (n > 0) {
                    (k ? r.outcome.err : r.outcome.out).append(buffer, size_t(n));
                } else if (n == 0 || errno != EINTR) {
                    close(r.fds[k]);
                    r.fds[k] = -1;
                }
            }
        for (auto it = running.begin(); it != running.end();) {
            if (it->fds[0] >= 0 || it->fds[1] >= 0) {
                ++it;
                continue;
            }
            int status = 0;
            waitpid(it->pid, &status, 0);
            Outcome o = std::move(it->outcome);
            o.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            if (!o.ok && o.err.empty())
                o.err = "screenfile: " + files[it->index] + ": " + ending(status) + "\n";
            size_t index = it->index;
            it = running.erase(it);
            finish(index, std::move(o));
        }
    }
    progress.update(done, failed, true);
    progress.clear();
    std::fprintf(stderr, "screenfile: %zu files: %zu done, %zu failed\n", files.size(), done,
                 failed);
    return failed ? 1 : 0;
}

}  // namespace screenfile::cli
