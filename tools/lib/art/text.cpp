#include "text.h"

#include "lib/error.h"

namespace screenfile::art {

TextArt read_text(const Bytes&, const ReadOptions&, Warnings&) { throw Error("text is not read yet"); }

}  // namespace screenfile::art
