// The screenfile command: a table of subcommands, each a function over its
// own arguments. Failures are thrown and turned into messages by main.
#pragma once

#include <map>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace screenfile::cli {

using Args = std::span<const std::string>;

struct Command {
    const char* name;
    const char* usage;  // the arguments after the name
    int (*run)(Args args);
};

// Wrong use of the command line: usage text on stderr, exit 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Bad input: "screenfile: SUBJECT: problem" on stderr, exit 1.
struct InputError : std::runtime_error {
    InputError(std::string subject, const std::string& problem)
        : std::runtime_error(problem), subject(std::move(subject)) {}
    std::string subject;
};

struct OptionSpec {
    const char* name;  // with its dashes: "--raw", "-o"
    bool takes_value;
};

struct ParsedArgs {
    std::map<std::string, std::string> values;
    std::set<std::string> flags;
    std::vector<std::string> positional;

    bool has(const std::string& name) const { return values.count(name) || flags.count(name); }
    const std::string& required(const std::string& name) const;
};

// Throws UsageError for an unknown option, a missing value or a repeat.
ParsedArgs parse_args(Args args, std::span<const OptionSpec> options);

// Decimal, 0x-prefixed hex, or hex with an h suffix (0B8h, 4F02h), at most
// max. Throws InputError naming the option.
uint32_t parse_number(const std::string& option, const std::string& text, uint32_t max);

int make_command(Args args);
int info_command(Args args);
int show_command(Args args);
int run_command(Args args);

}  // namespace screenfile::cli
