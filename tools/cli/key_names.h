// Key lists for the runs of a screen file: "2", "Esc,F1,q" and the like, one
// comma-separated list of key names, as the simulated PC types them (the byte
// DOS delivers, or 00h and a scan code) and as xdotool names them for DOSBox.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace screenfile::cli {

struct NamedKey {
    uint8_t character = 0;  // the byte DOS delivers; 0 for an extended key
    uint8_t scan = 0;       // the scan code that follows 00h for an extended key
    std::string xdotool;    // the key as xdotool sends it
    bool extended() const { return character == 0; }
};

// Throws InputError("--keys", ...) for an empty list, an empty item or an
// unknown name.
std::vector<NamedKey> parse_key_list(const std::string& list);

// The names parse_key_list accepts, for messages and usage text.
extern const char* const KEY_NAME_HELP;

}  // namespace screenfile::cli
