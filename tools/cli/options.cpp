#include <algorithm>
#include <cctype>

#include "command.h"

namespace screenfile::cli {

const std::string& ParsedArgs::required(const std::string& name) const {
    auto found = values.find(name);
    if (found == values.end()) throw UsageError("missing " + name);
    return found->second;
}

ParsedArgs parse_args(Args args, std::span<const OptionSpec> options) {
    ParsedArgs parsed;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg.size() < 2 || arg[0] != '-') {
            parsed.positional.push_back(arg);
            continue;
        }
        auto spec = std::find_if(options.begin(), options.end(),
                                 [&](const OptionSpec& o) { return arg == o.name; });
        if (spec == options.end()) throw UsageError("unknown option " + arg);
        if (parsed.has(arg)) throw UsageError(arg + " given twice");
        if (!spec->takes_value) {
            parsed.flags.insert(arg);
            continue;
        }
        if (i + 1 >= args.size()) throw UsageError(arg + " needs a value");
        parsed.values[arg] = args[++i];
    }
    return parsed;
}

uint32_t parse_number(const std::string& option, const std::string& text, uint32_t max) {
    std::string digits = text;
    int base = 10;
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
        if (value > max) break;
    }
    if (value > max)
        throw InputError(option, text + " is out of range (at most " + std::to_string(max) + ")");
    return uint32_t(value);
}

}  // namespace screenfile::cli
