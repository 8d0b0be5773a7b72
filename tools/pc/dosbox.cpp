// The DOSBox 0.74 runner: a configuration whose autoexec loads IDLE.COM
// (a DOSBox at fixed cycles that halts sleeps out the rest of its
// millisecond), mounts the session's folder as C: and calls the batch; headless through SDL's dummy
// driver, or on an Xvfb display of its own when keys are sent with xdotool.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "backend.h"
#include "boot_programs.h"
#include "process.h"

namespace pc::backend {

namespace {

constexpr int HIGHEST_CODE = 255;
constexpr int FIRST_DISPLAY = 90;
// Under load a fresh Xvfb refuses a client now and then, sometimes several
// times running: so many starts, each a little later than the last.
constexpr int X_ATTEMPTS = 6;
constexpr std::chrono::milliseconds X_RETRY_PAUSE{150};
// How long a window session waits to see whether DOSBox ended at once
// because the display refused it.
constexpr std::chrono::seconds WINDOW_GRACE{3};
constexpr int DISPLAY_RANGE = 400;
constexpr auto XVFB_START_LIMIT = std::chrono::seconds(10);
constexpr auto XDOTOOL_LIMIT = std::chrono::seconds(5);
constexpr auto WINDOW_POLL = std::chrono::milliseconds(50);

std::string label(int program, const std::string& what) {
    return "P" + std::to_string(program) + what;
}

// The shell has no %errorlevel%, only "if errorlevel N", which holds for
// codes N and above: testing from the top down stops at the exact code.
std::vector<std::string> errorlevel_ladder(int n) {
    std::vector<std::string> lines;
    for (int code = HIGHEST_CODE; code >= 1; --code)
        lines.push_back("if errorlevel " + std::to_string(code) + " goto " + label(n, "E" + std::to_string(code)));
    lines.push_back("echo 0 >" + code_file_name(n));
    lines.push_back("goto " + label(n, "END"));
    for (int code = HIGHEST_CODE; code >= 1; --code) {
        lines.push_back(":" + label(n, "E" + std::to_string(code)));
        lines.push_back("echo " + std::to_string(code) + " >" + code_file_name(n));
        lines.push_back("goto " + label(n, "END"));
    }
    lines.push_back(":" + label(n, "END"));
    return lines;
}

// IDLE.COM is loaded from a drive of its own, unmounted again before C: is
// mounted: the session's DOS has it resident, the session's C: holds only
// its own files.
std::string config_text(const Session& session, const fs::path& c_folder, const fs::path& idle_folder) {
    std::ostringstream conf;
    conf << "[sdl]\noutput=surface\nfullscreen=false\n"
         << "[dosbox]\nmachine=" << session.machine << "\n"
         << "[cpu]\ncycles=" << session.cycles << "\n"
         << "[mixer]\nnosound=true\n"
         << "[speaker]\npcspeaker=false\n"
         << "[autoexec]\n"
         << "mount y \"" << idle_folder.string() << "\"\n"
         << "y:\\idle\n"
         << "z:\n"
         << "mount -u y\n"
         << "mount c \"" << c_folder.string() << "\"\n"
         << "c:\n"
         << "call " << BATCH_NAME << "\n"
         << "exit\n";
    return conf.str();
}

// A display number held for this process: an flock on a file of our own,
// which the kernel drops when the process ends, so parallel sessions never
// pick the same number and a crash leaves nothing stale. The fd, or -1.
int reserve_display(int* display) {
    for (int n = FIRST_DISPLAY; n < FIRST_DISPLAY + DISPLAY_RANGE; ++n) {
        if (fs::exists("/tmp/.X" + std::to_string(n) + "-lock")) continue;  // another X server
        std::string path = (fs::temp_directory_path() / ("dosbox-runner-display-" + std::to_string(n))).string();
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) continue;
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            *display = n;
            return fd;
        }
        close(fd);
    }
    return -1;
}

// Starts Xvfb on `display`; true once it reports itself ready.
bool start_xvfb(const fs::path& dir, int display, pid_t* xvfb) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    SpawnRequest request;
    request.argv = {"Xvfb", ":" + std::to_string(display), "-displayfd", "3", "-screen", "0", "800x600x24",
                    "-nolisten", "tcp"};
    request.output_path = (dir / "xvfb.log").string();
    request.pass_fd = fds[1];
    *xvfb = spawn(request);
    close(fds[1]);
    std::string number;
    auto deadline = Clock::now() + XVFB_START_LIMIT;
    while (*xvfb > 0 && Clock::now() < deadline && number.find('\n') == std::string::npos) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buf[16];
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        number.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    return number.find('\n') != std::string::npos;
}

class KeySender {
public:
    KeySender(const fs::path& dir, int display) : dir_(dir), display_(":" + std::to_string(display)) {}

    int xdotool(const std::vector<std::string>& args, const std::string& output = "") {
        SpawnRequest request;
        request.argv = {"xdotool"};
        request.argv.insert(request.argv.end(), args.begin(), args.end());
        request.env["DISPLAY"] = display_;
        request.output_path = output.empty() ? (dir_ / "xdotool.log").string() : output;
        return run_briefly(request, std::chrono::duration_cast<std::chrono::milliseconds>(XDOTOOL_LIMIT));
    }

    // Waits for the DOSBox window and gives it the focus.
    bool focus_window(pid_t dosbox, Clock::time_point deadline) {
        fs::path found = dir_ / "window.txt";
        while (Clock::now() < deadline && !has_ended(dosbox)) {
            fs::remove(found);
            if (xdotool({"search", "--name", "DOSBox"}, found.string()) == 0) {
                auto ids_text = read_file(found);
                std::istringstream ids(std::string(ids_text.begin(), ids_text.end()));
                std::string window;
                if (ids >> window) return xdotool({"windowfocus", window}) == 0;
            }
            std::this_thread::sleep_for(WINDOW_POLL);
        }
        return false;
    }

    void send(const std::string& key) { xdotool({"key", key}); }

private:
    fs::path dir_;
    std::string display_;
};

// Sleeps until `until` or until DOSBox ends; true when DOSBox is still running.
bool pause_while_running(pid_t dosbox, Clock::time_point until) {
    while (Clock::now() < until) {
        if (has_ended(dosbox)) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return !has_ended(dosbox);
}

void send_keys(const Keys& keys, KeySender& sender, pid_t dosbox, Clock::time_point deadline) {
    auto next = Clock::now() + keys.first_delay;
    for (const auto& key : keys.names) {
        if (!pause_while_running(dosbox, std::min(next, deadline)) || Clock::now() >= deadline) return;
        sender.send(key);
        next = Clock::now() + keys.interval;
    }
    while (keys.resend_last && pause_while_running(dosbox, std::min(next, deadline)) &&
           Clock::now() < deadline) {
        sender.send(keys.names.back());
        next = Clock::now() + keys.interval;
    }
}

// Xvfb removes its lock file and socket on SIGTERM; a killed one leaves them.
void stop_xvfb(pid_t xvfb) { stop_and_reap(xvfb, std::chrono::seconds(2)); }

bool display_refused(const fs::path& dir) {
    auto log = read_file(dir / "dosbox.log");
    std::string text(log.begin(), log.end());
    return text.find("open X11 display") != std::string::npos ||
           text.find("No available video device") != std::string::npos;
}

// DOSBox's line that says why the display refused it.
std::string refusal_line(const fs::path& dir) {
    auto log = read_file(dir / "dosbox.log");
    std::string text(log.begin(), log.end());
    size_t at = text.find("open X11 display");
    if (at == std::string::npos) at = text.find("No available video device");
    if (at == std::string::npos) return "the display refused it";
    size_t begin = text.rfind('\n', at);
    begin = begin == std::string::npos ? 0 : begin + 1;
    size_t end = text.find('\n', at);
    std::string line = text.substr(begin, end == std::string::npos ? end : end - begin);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return line;
}

}  // namespace

std::string check_dosbox(const Session& session) {
    if (!is_dosbox_machine(session.machine)) return "unknown machine type \"" + session.machine + "\"";
    if (session.cycles.empty() || session.cycles.find_first_of("\r\n") != std::string::npos)
        return "bad cycles setting";
    if (!session.pictures.empty()) return "DOSBox takes no pictures";
    if (session.floppy_b) return "DOSBox sessions have no floppy in drive B:";
    if (!session.keys.after.empty() || !session.more_keys.empty())
        return "DOSBox times keys from its start, not from a mark";
    return "";
}

Result run_dosbox(const Session& session) {
    Result result;
    TempDir dir("dosbox-session");
    if (dir.path().empty()) return failure("cannot make a temporary directory");
    fs::path c_folder = dir.path() / "c";
    fs::path home = dir.path() / "home", idle_folder = dir.path() / "idle";
    fs::create_directory(c_folder);
    fs::create_directory(home);
    fs::create_directory(idle_folder);
    bool written = write_file(c_folder / BATCH_NAME, batch_text(session, errorlevel_ladder) + "exit\r\n") &&
                   write_file(idle_folder / "IDLE.COM", embedded_idle()) &&
                   write_file(dir.path() / "dosbox.conf", config_text(session, c_folder, idle_folder));
    for (const auto& [name, contents] : session.files) written = written && write_file(c_folder / name, contents);
    if (!written) return failure("cannot write the session's files");

    auto start = Clock::now();
    auto deadline = start + session.timeout;
    bool with_keys = !session.keys.names.empty();

    SpawnRequest request;
    request.argv = {"dosbox", "-conf", (dir.path() / "dosbox.conf").string()};
    request.output_path = (dir.path() / "dosbox.log").string();
    request.env["HOME"] = home.string();
    request.env["SDL_AUDIODRIVER"] = "dummy";

    pid_t xvfb = -1;
    int display_lock = -1;
    pid_t dosbox = -1;
    for (int attempt = 1;; ++attempt) {
        int display = -1;
        if (with_keys) {
            display_lock = reserve_display(&display);
            if (display_lock < 0) return failure("no free X display number");
            if (!start_xvfb(dir.path(), display, &xvfb)) {
                stop_xvfb(xvfb);
                close(display_lock);
                if (attempt == X_ATTEMPTS) return failure("cannot start Xvfb");
                continue;
            }
            request.env["DISPLAY"] = ":" + std::to_string(display);
            // X11 and nothing else: when the display refuses DOSBox, SDL would
            // otherwise fall back to a text-terminal driver that no key reaches.
            request.env["SDL_VIDEODRIVER"] = "x11";
        } else if (session.window) {
            // X11 on the user's $DISPLAY: a refused display must show as
            // one, not as a window in a driver nobody sees.
            request.env["SDL_VIDEODRIVER"] = "x11";
        } else {
            request.env["SDL_VIDEODRIVER"] = "dummy";
        }

        dosbox = spawn(request);
        if (dosbox < 0) {
            stop_xvfb(xvfb);
            if (display_lock >= 0) close(display_lock);
            return failure("cannot start dosbox");
        }
        if (session.window) {
            // A display that refuses DOSBox's connection makes it end at once,
            // before any window comes: start again, and when it keeps
            // refusing, say so with DOSBox's own line.
            auto grace = std::min(deadline, Clock::now() + WINDOW_GRACE);
            if (!wait_until(dosbox, grace) || !display_refused(dir.path())) break;
            if (attempt == X_ATTEMPTS)
                return failure("cannot open its window: " + refusal_line(dir.path()));
            fs::remove(dir.path() / "dosbox.log");
            std::this_thread::sleep_for(X_RETRY_PAUSE * attempt);
            continue;
        }
        if (!with_keys) break;
        KeySender sender(dir.path(), display);
        if (sender.focus_window(dosbox, deadline)) {
            send_keys(session.keys, sender, dosbox, deadline);
            break;
        }
        // Under load a fresh Xvfb now and then refuses DOSBox's first
        // connection; DOSBox then ends before running anything, so start over.
        if (attempt == X_ATTEMPTS || !display_refused(dir.path())) break;
        stop_xvfb(xvfb);
        close(display_lock);
        fs::remove(dir.path() / "dosbox.log");
        std::this_thread::sleep_for(X_RETRY_PAUSE * attempt);
    }
    if (!wait_until(dosbox, deadline)) {
        kill_and_reap(dosbox);
        result.timed_out = true;
    }
    result.wall_seconds = std::chrono::duration<double>(Clock::now() - start).count();
    stop_xvfb(xvfb);
    if (display_lock >= 0) close(display_lock);

    for (const char* name : {"dosbox.log", "xvfb.log"}) {
        auto bytes = read_file(dir.path() / name);
        result.log.append(bytes.begin(), bytes.end());
    }
    result.files = read_folder(c_folder);
    read_exit_codes(session, result);
    return result;
}

}  // namespace pc::backend
