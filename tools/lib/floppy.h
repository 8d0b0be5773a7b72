// A 1.44 MB floppy image (FAT12, 80 tracks, 2 heads, 18 sectors a track)
// holding files in its root folder: for a real DOS machine through a floppy
// emulator, and for an emulator's floppy drive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "builder.h"

namespace screenfile {

struct FloppyFile {
    std::string name;  // a DOS 8.3 name, in upper case
    Bytes bytes;
    // The DOS time stamp of its folder entry.
    uint16_t dos_date = 0x21;  // 1 January 1980
    uint16_t dos_time = 0;
};

// What the image holds: the bytes of file data it takes at most, and root
// folder entries.
constexpr size_t FLOPPY_BYTES = 2880 * 512;
constexpr size_t FLOPPY_DATA_BYTES = 2847 * 512;
constexpr size_t FLOPPY_ROOT_ENTRIES = 224;

// The image, files in their order, each in consecutive clusters. Throws
// Error naming the file (subject) for a name DOS cannot hold or one given
// twice, and for more than the disk holds.
Bytes floppy_image(const std::vector<FloppyFile>& files);

}  // namespace screenfile
