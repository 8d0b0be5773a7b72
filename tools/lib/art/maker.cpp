#include "maker.h"

#include "lib/error.h"

namespace screenfile::art {

Format detect_format(const Bytes&, const std::string&) { throw Error("unknown format"); }
ScreenSpec text_screen_for(const TextArt&, const MakeOptions&, Warnings&) { throw Error("not yet"); }
Made make_from_art(const Bytes&, const std::string&, const MakeOptions&) { throw Error("not yet"); }

}  // namespace screenfile::art
