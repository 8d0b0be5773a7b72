// The DOS build's viewer stub, so that test files have the layout DOS really
// loads; the library's stand-in of the same size where no DOS build was made.
#pragma once

#include <fstream>
#include <iterator>

#include "lib/test_screens.h"

inline const screenfile::Bytes& viewer_stub() {
    static const screenfile::Bytes stub = [] {
        std::ifstream in(VIEWER_STUB_PATH, std::ios::binary);
        screenfile::Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return b.size() == screenfile::STUB_BYTES ? b : screenfile::fake_stub();
    }();
    return stub;
}
