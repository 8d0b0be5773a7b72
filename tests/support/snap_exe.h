// SNAP.EXE as the DOS build wrote it, for the tests that load or run it.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

inline const std::vector<uint8_t>& snap_exe() {
    static const std::vector<uint8_t> exe = [] {
        std::ifstream in(SNAP_EXE_PATH, std::ios::binary);
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }();
    return exe;
}
