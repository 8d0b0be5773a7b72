// Host time of whole viewer runs on the simulated PC: an 80 x 25 colour text
// screen on a VGA, shown until a key, and shown for ten seconds with /T10.
// The trace keeps no port accesses, as in a run nobody reads them of, unless
// --trace is given.
// Usage: sim_bench [--trace] [RUNS]   (default 1000)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lib/test_screens.h"
#include "sim/runner.h"

namespace {

double average_us(const sim::RunConfig& config, const std::vector<uint8_t>& file,
                  const std::string& tail, int runs) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i) {
        sim::RunResult r = sim::run(config, file, tail);
        if (r.failed()) {
            std::fprintf(stderr, "sim_bench: run failed: %s\n", r.failure.c_str());
            std::exit(1);
        }
    }
    std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
    return took.count() / runs;
}

}  // namespace

int main(int argc, char** argv) {
    bool trace = argc > 1 && std::strcmp(argv[1], "--trace") == 0;
    if (trace) --argc, ++argv;
    int runs = argc > 1 ? std::atoi(argv[1]) : 1000;
    if (runs <= 0) {
        std::fprintf(stderr, "sim_bench: RUNS must be a positive number\n");
        return 2;
    }
    std::vector<uint8_t> file =
        screenfile::build_screen_file(screenfile::fake_stub(), screenfile::patterned_text_screen(80, 25));
    sim::RunConfig config;
    config.keys = {sim::key('x')};
    config.trace_ports = trace;
    std::printf("80x25 text, key wait: %.1f us per run (%d runs)\n",
                average_us(config, file, "", runs), runs);
    std::printf("80x25 text, /T10:     %.1f us per run (%d runs)\n",
                average_us(config, file, "/T10", runs), runs);
    return 0;
}
