// Many files through worker processes: the output in the order of the files,
// a file that brings its worker down failing alone while a new worker does
// the rest, the progress bar off its line before other output, one summary
// line and the exit code.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "batch.h"
#include "command.h"

namespace screenfile::cli {
namespace {

namespace fs = std::filesystem;

using Work = std::function<void(const std::string&)>;

struct Batch {
    int exit_code = -1;
    std::string out, err;
};

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// for_each_file in a process of its own, its stdout and stderr in files.
Batch run_batch(const std::vector<std::string>& files, unsigned jobs, const Work& work) {
    fs::path dir = fs::temp_directory_path() / ("batch_test_" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        // Descriptors replaced, the streams kept: stderr stays unbuffered.
        dup2(open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDOUT_FILENO);
        dup2(open((dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDERR_FILENO);
        int code = for_each_file(files, jobs, work);
        std::fflush(nullptr);
        _exit(code);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    Batch b{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(dir / "out"), slurp(dir / "err")};
    fs::remove_all(dir);
    return b;
}

std::vector<std::string> names(size_t n) {
    std::vector<std::string> files;
    for (size_t i = 0; i < n; ++i) files.push_back("F" + std::to_string(i));
    return files;
}

// Each file's line names it and the worker that did it.
void say(const std::string& file) { std::printf("%s by %d\n", file.c_str(), int(getpid())); }

std::string expected_lines(const std::vector<std::string>& files, const std::string& left_out) {
    std::string lines;
    for (const std::string& f : files)
        if (f != left_out) lines += f + " by\n";
    return lines;
}

// The lines with the worker's number taken out; the workers seen.
std::string without_workers(const std::string& out, std::set<std::string>& workers) {
    std::string lines;
    size_t at = 0;
    for (size_t end; (end = out.find('\n', at)) != std::string::npos; at = end + 1) {
        std::string line = out.substr(at, end - at);
        size_t by = line.find(" by ");
        if (by != std::string::npos) {
            workers.insert(line.substr(by + 4));
            line.resize(by + 3);
        }
        lines += line + "\n";
    }
    return lines;
}

TEST(Batch, WorkersDoManyFilesEachAndTheOutputKeepsTheOrderOfTheFiles) {
    std::vector<std::string> files = names(60);
    for (unsigned jobs : {1u, 3u, 100u}) {
        Batch b = run_batch(files, jobs, say);
        EXPECT_EQ(b.exit_code, 0) << jobs << ": " << b.err;
        std::set<std::string> workers;
        EXPECT_EQ(without_workers(b.out, workers), expected_lines(files, "")) << jobs;
        EXPECT_LE(workers.size(), std::min<size_t>(jobs, files.size())) << jobs << " jobs";
        EXPECT_EQ(b.err, "screenfile: 60 files: 60 done, 0 failed\n") << jobs;
    }
}

// A file whose work crashes (or ends the worker, or throws) fails alone,
// named with why; what its work printed before that is kept; a new worker
// does the files after it, even with one job.
TEST(Batch, AFileThatBringsItsWorkerDownFailsAloneAndTheRestAreDone) {
    struct Case {
        const char* name;
        Work failing;          // the work of F3
        bool ends_worker;
        std::string out, err;  // F3's
    } cases[] = {
        {"abort", [](const std::string&) { std::abort(); }, true, "",
         "screenfile: F3: its work ended on signal 6 (Aborted)\n"},
        {"killed after output",
         [](const std::string& f) {
             std::printf("%s begun\n", f.c_str());
             std::fflush(stdout);
             std::fprintf(stderr, "half done\n");
             std::raise(SIGKILL);
         },
         true, "F3 begun\n", "half done\n"},
        {"exit", [](const std::string&) { _exit(7); }, true, "",
         "screenfile: F3: its work ended with code 7\n"},
        {"input error",
         [](const std::string&) { throw InputError("F3.png", "cannot write: no room"); }, false,
         "", "screenfile: F3.png: cannot write: no room\n"},
        {"other error", [](const std::string&) { throw std::runtime_error("out of memory"); },
         false, "", "screenfile: F3: out of memory\n"},
    };
    std::vector<std::string> files = names(8);
    for (const Case& c : cases)
        for (unsigned jobs : {1u, 2u}) {
            std::string name = std::string(c.name) + ", -j " + std::to_string(jobs);
            Batch b = run_batch(files, jobs, [&c](const std::string& f) {
                if (f == "F3") return c.failing(f);
                say(f);
            });
            EXPECT_EQ(b.exit_code, 1) << name;
            std::set<std::string> workers;
            std::string lines = expected_lines(files, "F3");
            lines.insert(lines.find("F4 by"), c.out);
            EXPECT_EQ(without_workers(b.out, workers), lines) << name;
            if (jobs == 1) {
                EXPECT_EQ(workers.size(), c.ends_worker ? 2u : 1u) << name;
            }
            EXPECT_EQ(b.err, c.err + "screenfile: 8 files: 7 done, 1 failed\n") << name;
        }
}

// What a file's work prints comes whole and in order however long it is
// (around the parent's read size, and past the megabyte after which the
// worker's memory files are emptied between files), on stdout and stderr.
TEST(Batch, OutputOfAnyLengthComesWhole) {
    const size_t lengths[] = {0, 4094, 4095, 4096, 4097, 700000, 12, 600000, 5, 8191, 8192, 3};
    std::vector<std::string> files = names(std::size(lengths));
    auto text = [&lengths](const std::string& f, char letter) {
        size_t n = lengths[std::stoul(f.substr(1))];
        return f + std::string(n, letter) + "\n";
    };
    std::string out, err;
    for (const std::string& f : files) out += text(f, 'o'), err += text(f, 'e');
    for (unsigned jobs : {1u, 2u}) {
        Batch b = run_batch(files, jobs, [&text](const std::string& f) {
            std::fputs(text(f, 'o').c_str(), stdout);
            std::fputs(text(f, 'e').c_str(), stderr);
        });
        EXPECT_EQ(b.exit_code, 0) << jobs;
        EXPECT_TRUE(b.out == out) << jobs << " jobs: " << b.out.size() << " bytes, not " << out.size();
        std::string summary = "screenfile: 12 files: 12 done, 0 failed\n";
        EXPECT_TRUE(b.err == err + summary) << jobs << " jobs: " << b.err.size() << " bytes";
    }
}

// One file is done in the calling process: its failure reaches the caller.
TEST(Batch, OneFileIsDoneInProcess) {
    pid_t worker = 0;
    EXPECT_EQ(for_each_file({"F0"}, 4, [&worker](const std::string&) { worker = getpid(); }), 0);
    EXPECT_EQ(worker, getpid());
    EXPECT_THROW(for_each_file({"F0"}, 4,
                               [](const std::string& f) { throw InputError(f, "damaged"); }),
                 InputError);
}

// On a terminal the bar is taken off its line before any file's output and
// drawn again after it; the summary line comes last, on a clean line.
TEST(Batch, TheProgressBarMakesWayForOutput) {
    int terminal = -1;
    std::fflush(nullptr);
    pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    std::vector<std::string> files = names(6);
    if (pid == 0) {
        termios raw{};
        tcgetattr(STDOUT_FILENO, &raw);
        cfmakeraw(&raw);
        tcsetattr(STDOUT_FILENO, TCSANOW, &raw);
        _exit(for_each_file(files, 2, [](const std::string& f) {
            if (f == "F2") throw InputError(f, "damaged");
            std::printf("%s done\n", f.c_str());
        }));
    }
    std::string screen;
    char buffer[4096];
    for (ssize_t n; (n = read(terminal, buffer, sizeof buffer)) > 0;) screen.append(buffer, size_t(n));
    close(terminal);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 1);

    const std::string clear = "\r\033[K";
    ASSERT_NE(screen.find("[###"), std::string::npos) << "no bar drawn: " << screen;
    EXPECT_TRUE(screen.ends_with(clear + "screenfile: 6 files: 5 done, 1 failed\n")) << screen;
    // Every bar is followed by the clearing of its line before anything else.
    for (size_t at = 0; (at = screen.find("] ", at)) != std::string::npos; ++at) {
        size_t end = screen.find(" left", at);
        ASSERT_NE(end, std::string::npos) << screen;
        EXPECT_EQ(screen.substr(end + 5, clear.size()), clear) << screen.substr(at);
    }
    std::string lines;
    for (size_t at = 0, end; (end = screen.find('\n', at)) != std::string::npos; at = end + 1) {
        std::string line = screen.substr(at, end - at);
        lines += line.substr(line.rfind(clear) == std::string::npos ? 0
                                                                   : line.rfind(clear) + clear.size()) +
                 "\n";
    }
    EXPECT_EQ(lines,
              "F0 done\nF1 done\nscreenfile: F2: damaged\nF3 done\nF4 done\nF5 done\n"
              "screenfile: 6 files: 5 done, 1 failed\n");
}

}  // namespace
}  // namespace screenfile::cli
