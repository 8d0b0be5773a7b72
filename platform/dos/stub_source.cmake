# Writes the viewer stub's bytes as a C++ array for the capture program,
# which carries them: -DIN=viewer.stub -DOUT=file.cpp.
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR bytes "${digits} / 2")
string(REGEX REPLACE "(................................)" "\\1\n" hex "${hex}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," hex "${hex}")
file(WRITE ${OUT}.tmp "// Generated from viewer.stub: the first ${bytes} bytes of every screen file.\n"
  "#include \"capture/snap.h\"\n\nnamespace snap {\n\n"
  "extern const uint8_t VIEWER_STUB_BYTES[STUB_BYTES] = {\n${hex}\n};\n\n}  // namespace snap\n")
file(RENAME ${OUT}.tmp ${OUT})
