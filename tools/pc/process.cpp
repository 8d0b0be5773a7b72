/*
 * Starts child processes with posix_spawnp and follows them by polling waitpid without blocking. A
 * pid from spawn stays the caller's to reap, through has_ended, wait_until or one of the two
 * reaping calls; run_briefly does the whole round itself. Once reaped, a pid must not be used
 * again, since the system may give it to another process.
 */
#include "process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

extern char** environ;

namespace pc {

namespace {

// The map keeps one entry per name, so a change replaces the inherited value instead of standing
// beside it.
std::vector<std::string> merged_environment(const EnvChanges& changes) {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        auto eq = entry.find('=');
        if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [name, value] : changes) {
        if (value)
            env[name] = *value;
        else
            env.erase(name);
    }
    std::vector<std::string> out;
    for (const auto& [name, value] : env) out.push_back(name + "=" + value);
    return out;
}

// The pointers reach into `strings`, which must stay alive and unchanged while they are used. The
// closing null ends the list for exec.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

constexpr auto POLL_INTERVAL = std::chrono::milliseconds(10);

}  // namespace

pid_t spawn(const SpawnRequest& request) {
    std::vector<std::string> argv = request.argv;
    std::vector<std::string> env = merged_environment(request.env);
    auto argv_p = pointers(argv);
    auto env_p = pointers(env);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    std::string output = request.output_path.empty() ? "/dev/null" : request.output_path;
    // The child carries these out in order: stderr is duplicated from stdout after that is opened,
    // so both share one file offset.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (request.pass_fd >= 0) posix_spawn_file_actions_adddup2(&actions, request.pass_fd, 3);

    pid_t pid = -1;
    int rc = posix_spawnp(&pid, argv_p[0], &actions, nullptr, argv_p.data(), env_p.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

bool has_ended(pid_t pid, int* status) {
    int st = 0;
    pid_t r = waitpid(pid, &st, WNOHANG);
    if (r == pid && status) *status = st;
    // 0 means still running. An error, such as a child already reaped, counts as ended and leaves
    // `status` untouched.
    return r == pid || r < 0;
}

bool wait_until(pid_t pid, Clock::time_point deadline, int* status) {
    while (Clock::now() < deadline) {
        if (has_ended(pid, status)) return true;
        std::this_thread::sleep_for(POLL_INTERVAL);
    }
    // One last look, for a child that ended during the final sleep or a deadline already past.
    return has_ended(pid, status);
}

void kill_and_reap(pid_t pid) {
    // kill would take 0 or -1 as a whole group of processes.
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    int st = 0;
    waitpid(pid, &st, 0);
}

void stop_and_reap(pid_t pid, std::chrono::milliseconds grace) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    if (!wait_until(pid, Clock::now() + grace)) kill_and_reap(pid);
}

int run_briefly(const SpawnRequest& request, std::chrono::milliseconds limit) {
    pid_t pid = spawn(request);
    if (pid < 0) return -1;
    int status = 0;
    if (!wait_until(pid, Clock::now() + limit, &status)) {
        kill_and_reap(pid);
        return -1;
    }
    // A child ended by a signal has no exit status and gives -1 too.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace pc
