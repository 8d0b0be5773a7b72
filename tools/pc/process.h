// Child processes for a DOSBox session: started with their own environment,
// waited for against a deadline, killed by their pid.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pc {

using Clock = std::chrono::steady_clock;

// Environment changes over the runner's own: a value sets, nullopt removes.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

struct SpawnRequest {
    std::vector<std::string> argv;
    EnvChanges env;
    std::string output_path;  // stdout and stderr go here ("" = /dev/null)
    int pass_fd = -1;         // handed to the child as fd 3 when >= 0
};

// The child's pid, or -1 when it could not be started.
pid_t spawn(const SpawnRequest& request);

// True when the child ended before the deadline (it is then reaped).
bool wait_until(pid_t pid, Clock::time_point deadline, int* status = nullptr);

// True when the child has ended (reaped then); never blocks.
bool has_ended(pid_t pid, int* status = nullptr);

// SIGKILL to this pid only, then reap it.
void kill_and_reap(pid_t pid);

// SIGTERM to this pid only, so that it can clean up; SIGKILL after `grace`.
void stop_and_reap(pid_t pid, std::chrono::milliseconds grace);

// Runs a short command to its end within `limit`; its exit status, or -1 when
// it could not start or was killed at the limit.
int run_briefly(const SpawnRequest& request, std::chrono::milliseconds limit);

}  // namespace pc
