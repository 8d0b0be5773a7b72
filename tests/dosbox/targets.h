// The PC a test program runs its sessions on. The suites of real screen
// files are written once and built twice: for DOSBox, whose machine types
// they name, and with TESTS_ON_QEMU for QEMU booting the FreeDOS floppy,
// whose VGA cards (std, cirrus, isa) take the machine types' place.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "session.h"

namespace targets {

#ifdef TESTS_ON_QEMU
constexpr bool ON_QEMU = true;
#else
constexpr bool ON_QEMU = false;
#endif

// The FreeDOS boot floppy: $SCREENFILE_DOS_IMAGE, else the one beside the
// source tree that the build was configured with.
inline std::string dos_image() {
    if (const char* given = std::getenv(pc::DOS_IMAGE_VARIABLE); given && *given) return given;
#ifdef QEMU_DOS_IMAGE
    return QEMU_DOS_IMAGE;
#else
    return "";
#endif
}

// Why this program's PC cannot run, or "" when it can.
inline std::string missing() {
    if (!ON_QEMU) return "";
    std::error_code ec;
    std::string image = dos_image();
    if (image.empty() || !std::filesystem::is_regular_file(image, ec))
        return "no FreeDOS boot floppy at '" + image + "' (set $" + pc::DOS_IMAGE_VARIABLE + ")";
    return "";
}

// A session on `machine`: a DOSBox machine type, or a QEMU VGA.
inline pc::Session session(const std::string& machine) {
    pc::Session s;
    if (ON_QEMU) {
        s.pc = pc::Pc::qemu;
        s.vga = machine;
        s.dos_image = dos_image();
    } else {
        s.machine = machine;
    }
    return s;
}

inline std::vector<std::string> vgas_of_qemu() { return {"std", "cirrus", "isa"}; }

// The VGA machines of this PC: DOSBox's plain and S3 VGAs, or QEMU's three.
inline std::vector<std::string> vgas() {
    if (ON_QEMU) return vgas_of_qemu();
    return {"vgaonly", "svga_s3"};
}

// The machine the suites take when one VGA will do.
inline std::string plain_vga() { return ON_QEMU ? "std" : "vgaonly"; }

inline bool is_vga(const std::string& machine) {
    return ON_QEMU || machine == "vgaonly" || machine.rfind("svga", 0) == 0 || machine.rfind("vesa", 0) == 0;
}

}  // namespace targets

// The first line of a test that runs sessions: one line saying why when the PC cannot run.
#define SKIP_WITHOUT_PC()                                                     \
    do {                                                                      \
        if (std::string why = targets::missing(); !why.empty()) GTEST_SKIP() << why; \
    } while (0)
