/*
 * Turns a comma-separated list of key names into the codes the simulated PC types and the names
 * xdotool sends. parse_key_list cuts the list at its commas and hands the items to key_of, which
 * takes a single printable character as itself and looks longer names up in NAMED_KEYS. A problem
 * with the list is thrown as an InputError whose subject is --keys, which main.cpp reports as
 * wrong use.
 */
#include "key_names.h"

#include <cctype>
#include <iterator>
#include <string_view>

#include "command.h"

namespace screenfile::cli {
namespace {

struct KeyName {
    const char* name;
    uint8_t character;  // 0: extended key
    uint8_t scan;
    const char* xdotool;
};

// clang-format off
constexpr KeyName NAMED_KEYS[] = {
    {"Esc", 0x1B, 0, "Escape"},  {"Enter", 0x0D, 0, "Return"}, {"Ctrl-C", 0x03, 0, "ctrl+c"},
    {"F1", 0, 0x3B, "F1"},       {"F2", 0, 0x3C, "F2"},        {"F3", 0, 0x3D, "F3"},
    {"F4", 0, 0x3E, "F4"},       {"F5", 0, 0x3F, "F5"},        {"F6", 0, 0x40, "F6"},
    {"F7", 0, 0x41, "F7"},       {"F8", 0, 0x42, "F8"},        {"F9", 0, 0x43, "F9"},
    {"F10", 0, 0x44, "F10"},     {"Home", 0, 0x47, "Home"},    {"Up", 0, 0x48, "Up"},
    {"PgUp", 0, 0x49, "Prior"},  {"Left", 0, 0x4B, "Left"},    {"Right", 0, 0x4D, "Right"},
    {"End", 0, 0x4F, "End"},     {"Down", 0, 0x50, "Down"},    {"PgDn", 0, 0x51, "Next"},
    {"Ctrl-Alt-S", 0, 0x1F, "ctrl+alt+s"},  // SNAP's hotkey
};
// clang-format on

// The printable ASCII characters that are not letters or digits (letters
// and digits name themselves), and their X keysym names in the same order.
constexpr std::string_view PUNCTUATION = " !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~";
// clang-format off
constexpr const char* PUNCTUATION_KEYSYMS[] = {
    "space", "exclam", "quotedbl", "numbersign", "dollar", "percent", "ampersand", "apostrophe",
    "parenleft", "parenright", "asterisk", "plus", "comma", "minus", "period", "slash",
    "colon", "semicolon", "less", "equal", "greater", "question", "at",
    "bracketleft", "backslash", "bracketright", "asciicircum", "underscore", "grave",
    "braceleft", "bar", "braceright", "asciitilde",
};
// clang-format on
static_assert(std::size(PUNCTUATION_KEYSYMS) == PUNCTUATION.size());

// c must be printable ASCII, as key_of makes sure: another value would not be found and would
// index outside the table. The two tables run in step, so "/" at position 15 gives "slash".
std::string keysym_of(char c) {
    if (std::isalnum(static_cast<unsigned char>(c))) return std::string(1, c);
    return PUNCTUATION_KEYSYMS[PUNCTUATION.find(c)];
}

bool same_name(const std::string& a, const char* b) {
    std::string lower_a, lower_b(b);
    for (char c : a) lower_a += char(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : lower_b) c = char(std::tolower(static_cast<unsigned char>(c)));
    return lower_a == lower_b;
}

NamedKey key_of(const std::string& name) {
    // Tested first and with case kept, so q and Q are different keys, while named keys match in
    // either case: esc is Esc. Names in the table have at least two characters and cannot clash.
    if (name.size() == 1 && name[0] >= ' ' && name[0] <= '~')
        return {uint8_t(name[0]), 0, keysym_of(name[0])};
    for (const KeyName& k : NAMED_KEYS)
        if (same_name(name, k.name)) return {k.character, k.scan, k.xdotool};
    throw InputError("--keys", "unknown key '" + name + "' (keys: " + KEY_NAME_HELP + ")");
}

}  // namespace

const char* const KEY_NAME_HELP =
    "a character, Esc, Enter, F1..F10, Up, Down, Left, Right, Home, End, PgUp, PgDn, Ctrl-C, "
    "Ctrl-Alt-S";

std::vector<NamedKey> parse_key_list(const std::string& list) {
    std::vector<NamedKey> keys;
    size_t start = 0;
    for (;;) {
        size_t comma = list.find(',', start);
        std::string name = list.substr(start, comma == std::string::npos ? comma : comma - start);
        // Catches an empty list, two commas in a row and a comma at either end: start may equal
        // the list's size, and substr then gives an empty string.
        if (name.empty()) throw InputError("--keys", "empty key name in '" + list + "'");
        keys.push_back(key_of(name));
        if (comma == std::string::npos) return keys;
        start = comma + 1;
    }
}

}  // namespace screenfile::cli
