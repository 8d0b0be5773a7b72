// screenfile: makes and inspects screen files.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "command.h"
#include "key_names.h"
#include "lib/error.h"

namespace screenfile::cli {
namespace {

const Command COMMANDS[] = {
    {"make",
     "--raw FILE --layout text|two-bank|four-bank --mode M --columns C --lines L\n"
     "            --bytes-per-line N [--colour-select V] [--colour|--mono] [--vesa-mode V]\n"
     "            [--mode-function W] [--palette FILE] [--font FILE [--font2 FILE]]\n"
     "            [--stub FILE] -o OUT.EXE",
     make_command},
    {"info", "FILE", info_command},
    {"show",
     "FILE [--tail TAIL] [--keys LIST] [--card vga|ega|cga|mda|hercules] [--plain]\n"
     "            runs FILE in the simulated PC and prints the screen it shows",
     show_command},
    {"run",
     "FILE [--tail TAIL] [--machine M] [--keys LIST] [--window] [--timeout S]\n"
     "            runs FILE in DOSBox (machine vgaonly unless given)",
     run_command},
};

void print_usage(FILE* to) {
    std::fprintf(to, "usage:\n");
    for (const Command& c : COMMANDS) std::fprintf(to, "  screenfile %s %s\n", c.name, c.usage);
    std::fprintf(to, "numbers: decimal, 0x-hex or hex with an h suffix (0B8h)\n");
    std::fprintf(to, "LIST: comma-separated keys: %s\n", KEY_NAME_HELP);
}

int run(const std::vector<std::string>& words) {
    if (words.empty()) throw UsageError("no command");
    if (words[0] == "--help" || words[0] == "-h") {
        print_usage(stdout);
        return 0;
    }
    for (const Command& c : COMMANDS)
        if (words[0] == c.name) return c.run(Args(words).subspan(1));
    throw UsageError("unknown command " + words[0]);
}

}  // namespace
}  // namespace screenfile::cli

int main(int argc, char** argv) {
    using namespace screenfile::cli;
    std::vector<std::string> words(argv + 1, argv + argc);
    try {
        return run(words);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "screenfile: %s\n", e.what());
        print_usage(stderr);
        return 2;
    } catch (const InputError& e) {
        std::fprintf(stderr, "screenfile: %s: %s\n", e.subject.c_str(), e.what());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "screenfile: %s\n", e.what());
    }
    return 1;
}
