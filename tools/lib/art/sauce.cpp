#include "sauce.h"

#include "lib/error.h"

namespace screenfile::art {

SauceSplit split_sauce(const Bytes& file) { return {std::nullopt, file.size()}; }
void apply_sauce(const Sauce&, TextArt&) {}
unsigned sauce_columns(const Sauce&) { return 0; }

}  // namespace screenfile::art
