#include "floppy.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <string_view>

#include "error.h"

namespace screenfile {
namespace {

constexpr size_t SECTOR = 512;
constexpr size_t RESERVED_SECTORS = 1;  // the boot sector
constexpr size_t FAT_COUNT = 2;
constexpr size_t FAT_SECTORS = 9;
constexpr size_t ROOT_SECTORS = FLOPPY_ROOT_ENTRIES * 32 / SECTOR;  // 14
constexpr size_t FIRST_DATA_SECTOR = RESERVED_SECTORS + FAT_COUNT * FAT_SECTORS + ROOT_SECTORS;
constexpr uint8_t MEDIA_1440K = 0xF0;
constexpr uint16_t END_OF_CHAIN = 0xFFF;
constexpr uint8_t ATTR_ARCHIVE = 0x20;

// A boot sector's code for a disk DOS was not installed on: it says so
// through the video BIOS, waits for a key and asks the BIOS to boot again.
// It sits at 7C00h+3Eh, its message right after it.
constexpr uint8_t BOOT_CODE[] = {
    0x31, 0xC0,        // xor ax, ax
    0x8E, 0xD8,        // mov ds, ax
    0xBE, 0x56, 0x7C,  // mov si, 7C56h: the message
    0xAC,              // next: lodsb
    0x08, 0xC0,        // or al, al
    0x74, 0x06,        // jz done
    0xB4, 0x0E,        // mov ah, 0Eh: teletype output
    0xCD, 0x10,        // int 10h
    0xEB, 0xF5,        // jmp next
    0x30, 0xE4,        // done: xor ah, ah: read a key
    0xCD, 0x16,        // int 16h
    0xCD, 0x19,        // int 19h: boot again
};
constexpr size_t BOOT_CODE_AT = 0x3E;
constexpr char BOOT_MESSAGE[] = "Not a startup disk: press a key to try again.\r\n";

void put32(Bytes& b, size_t at, uint32_t v) {
    put16(b, at, uint16_t(v));
    put16(b, at + 2, uint16_t(v >> 16));
}

void boot_sector(Bytes& image, uint32_t serial) {
    const uint8_t jump[] = {0xEB, 0x3C, 0x90};  // over the parameter block
    std::copy(std::begin(jump), std::end(jump), image.begin());
    std::string_view oem = "SCRNFILE";
    std::copy(oem.begin(), oem.end(), image.begin() + 3);
    put16(image, 0x0B, SECTOR);
    image[0x0D] = 1;  // sectors a cluster
    put16(image, 0x0E, RESERVED_SECTORS);
    image[0x10] = FAT_COUNT;
    put16(image, 0x11, FLOPPY_ROOT_ENTRIES);
    put16(image, 0x13, uint16_t(FLOPPY_BYTES / SECTOR));
    image[0x15] = MEDIA_1440K;
    put16(image, 0x16, FAT_SECTORS);
    put16(image, 0x18, 18);  // sectors a track
    put16(image, 0x1A, 2);   // heads
    image[0x24] = 0x00;      // drive A:
    image[0x26] = 0x29;      // the serial, label and type below are there
    put32(image, 0x27, serial);
    std::string_view label = "NO NAME    FAT12   ";
    std::copy(label.begin(), label.end(), image.begin() + 0x2B);
    std::copy(std::begin(BOOT_CODE), std::end(BOOT_CODE), image.begin() + BOOT_CODE_AT);
    std::copy(std::begin(BOOT_MESSAGE), std::end(BOOT_MESSAGE),
              image.begin() + BOOT_CODE_AT + sizeof BOOT_CODE);
    image[510] = 0x55;
    image[511] = 0xAA;
}

// Entry n of a FAT: 12 bits, two entries in three bytes.
void set_fat(Bytes& fat, size_t n, uint16_t value) {
    size_t at = n * 3 / 2;
    if (n % 2 == 0) {
        fat[at] = uint8_t(value);
        fat[at + 1] = uint8_t((fat[at + 1] & 0xF0) | (value >> 8 & 0x0F));
    } else {
        fat[at] = uint8_t((fat[at] & 0x0F) | (value << 4 & 0xF0));
        fat[at + 1] = uint8_t(value >> 4);
    }
}

// "MENU.EXE" as a folder entry holds it: 8 and 3 characters, blank-padded.
// Empty when DOS cannot hold the name.
std::string entry_name(const std::string& name) {
    auto allowed = [](char c) {
        return std::isupper(static_cast<unsigned char>(c)) ||
               std::isdigit(static_cast<unsigned char>(c)) ||
               std::string_view("!#$%&'()-@^_`{}~").find(c) != std::string_view::npos;
    };
    size_t dot = name.find('.');
    std::string base = name.substr(0, dot);
    std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3) return "";
    if (dot != std::string::npos && ext.empty()) return "";
    if (!std::all_of(base.begin(), base.end(), allowed) ||
        !std::all_of(ext.begin(), ext.end(), allowed))
        return "";
    base.resize(8, ' ');
    ext.resize(3, ' ');
    return base + ext;
}

size_t clusters(size_t bytes) {
    return (bytes + SECTOR - 1) / SECTOR;
}

}  // namespace

Bytes floppy_image(const std::vector<FloppyFile>& files) {
    if (files.size() > FLOPPY_ROOT_ENTRIES)
        throw Error("a floppy's root folder holds at most " + std::to_string(FLOPPY_ROOT_ENTRIES) +
                    " files");
    std::set<std::string> names;
    size_t data = 0;
    for (const FloppyFile& f : files) {
        std::string entry = entry_name(f.name);
        if (entry.empty()) throw Error("not a DOS 8.3 file name", f.name);
        if (!names.insert(entry).second) throw Error("given twice", f.name);
        data += clusters(f.bytes.size()) * SECTOR;
        if (data > FLOPPY_DATA_BYTES)
            throw Error("the files take more than the " + std::to_string(FLOPPY_DATA_BYTES) +
                            " bytes a 1.44 MB floppy holds",
                        f.name);
    }

    Bytes image(FLOPPY_BYTES, 0);
    // The serial number: a sum of the contents, so that the same files give
    // the same image.
    uint32_t serial = 0x5CF11E;
    for (const FloppyFile& f : files)
        for (uint8_t b : f.bytes) serial = serial * 31 + b;
    boot_sector(image, serial);

    Bytes fat(FAT_SECTORS * SECTOR, 0);
    set_fat(fat, 0, 0xF00 | MEDIA_1440K);
    set_fat(fat, 1, END_OF_CHAIN);
    size_t next_cluster = 2;
    size_t root = (RESERVED_SECTORS + FAT_COUNT * FAT_SECTORS) * SECTOR;
    for (size_t n = 0; n < files.size(); ++n) {
        const FloppyFile& f = files[n];
        size_t count = clusters(f.bytes.size());
        size_t first = count ? next_cluster : 0;
        for (size_t c = 0; c < count; ++c)
            set_fat(fat, first + c, c + 1 == count ? END_OF_CHAIN : uint16_t(first + c + 1));
        if (count)
            std::copy(f.bytes.begin(), f.bytes.end(),
                      image.begin() + long((FIRST_DATA_SECTOR + first - 2) * SECTOR));
        next_cluster += count;

        size_t e = root + n * 32;
        std::string name = entry_name(f.name);
        std::copy(name.begin(), name.end(), image.begin() + long(e));
        image[e + 11] = ATTR_ARCHIVE;
        put16(image, e + 22, f.dos_time);
        put16(image, e + 24, f.dos_date);
        put16(image, e + 26, uint16_t(first));
        put32(image, e + 28, uint32_t(f.bytes.size()));
    }
    for (size_t copy = 0; copy < FAT_COUNT; ++copy)
        std::copy(fat.begin(), fat.end(),
                  image.begin() + long((RESERVED_SECTORS + copy * FAT_SECTORS) * SECTOR));
    return image;
}

}  // namespace screenfile
