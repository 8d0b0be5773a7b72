// screenfile make ART: any art file into a stored screen the viewer shows as
// the art says, with a warning wherever DOS will show it differently.
#pragma once

#include <optional>
#include <string>

#include "art.h"
#include "lib/builder.h"
#include "picture.h"

namespace screenfile::art {

struct MakeOptions {
    std::optional<Format> from;  // --from; else from the content, then the extension
    ReadOptions read;
    unsigned rows = 0;           // --rows (25, 28, 43, 44, 50); 0: from the art
    unsigned columns = 0;        // --columns of the screen (40, 80, 132) and of art without a width
    std::optional<uint8_t> mode; // --mode: the BIOS mode to store
    Fit fit = Fit::none;
};

struct Made {
    Format format = Format::ansi;
    ScreenSpec spec;
    Warnings warnings;
};

// The subject of an Error that blames the options, not the art: --rows,
// --columns and --mode that no screen has together, or that the art's kind
// does not take.
inline constexpr const char* OPTIONS = "options";

// Throws Error (no subject: the art file is at fault) for art that cannot
// be read or shown.
Made make_from_art(const Bytes& file, const std::string& path, const MakeOptions& options);

// The format of a file: XBin and PNG signatures, then a SAUCE record's
// DataType and FileType, then the extension. Throws Error when none says.
Format detect_format(const Bytes& file, const std::string& path);

// The text screen for text art: mode, geometry, palette and fonts.
ScreenSpec text_screen_for(TextArt art, const MakeOptions& options, Warnings& warnings);

}  // namespace screenfile::art
