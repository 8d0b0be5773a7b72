/*
 * Turns the numbers on the command line into checked integers. add_number hooks parse_number into
 * an option as a transform, so the text is read and range-checked during the parse and CLI11 then
 * converts plain decimal.
 */
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>

#include "command.h"

namespace screenfile::cli {

const char* const NUMBER_HELP = "Numbers: decimal, 0x-hex or hex with an h suffix (0B8h).";

uint32_t parse_number(const std::string& option, const std::string& text, uint32_t max) {
    std::string digits = text;
    int base = 10;
    // The length tests ask for at least one character besides the prefix or suffix, so "0x" and
    // "h" fall through to decimal and are refused. 0B8h gives 184.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        digits = digits.substr(2);
        base = 16;
    } else if (digits.size() > 1 && (digits.back() == 'h' || digits.back() == 'H')) {
        digits.pop_back();
        base = 16;
    }
    auto is_digit = [base](unsigned char c) {
        return base == 16 ? std::isxdigit(c) != 0 : std::isdigit(c) != 0;
    };
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), is_digit))
        throw InputError(option, "not a number: '" + text + "'");
    unsigned long long value = 0;
    for (char c : digits) {
        int digit =
            std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
        value = value * base + unsigned(digit);
        // Stopping at the first excess keeps a long run of digits from overflowing the 64-bit
        // value.
        if (value > max) break;
    }
    if (value > max)
        throw InputError(option, text + " is out of range (at most " + std::to_string(max) + ")");
    return uint32_t(value);
}

// The transform hands the parser the number in decimal. Its InputError is
// not one of the parser's own errors, so it leaves the parse as it is.
CLI::Option* add_number(CLI::App& app, const std::string& name, uint32_t& value, uint32_t max,
                        const std::string& description) {
    // Captured by value, since the lambda runs after add_number has returned.
    auto to_decimal = [name, max](const std::string& text) {
        return std::to_string(parse_number(name, text, max));
    };
    return app.add_option(name, value, description)->transform(to_decimal)->type_name("N");
}

}  // namespace screenfile::cli
