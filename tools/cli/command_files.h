// What the commands share about files: reading the input, writing the output
// atomically, the viewer stub to use, and the line that reports a file made.
#pragma once

#include <string>

#include "lib/builder.h"
#include "lib/reader.h"

namespace screenfile::cli {

// The file's bytes; throws InputError naming it.
Bytes read_input(const std::string& path);

// Written whole or not at all; throws InputError naming it.
void write_output(const std::string& out, const Bytes& file);

// The folder outputs go into, made when it is not there; throws InputError
// naming it.
void make_folder(const std::string& dir);

// Whether two paths name one file ("-", standard input or output, is no file).
bool same_file(const std::string& a, const std::string& b);

// The screen file's fields; throws InputError naming path when the bytes are
// no screen file, or "damaged: why" when the file is damaged (lib/reader.h).
ScreenFileInfo read_screen(const std::string& path, const Bytes& file);

// The one-line reason given for a damaged file.
std::string damaged(const std::string& why);

struct Stub {
    Bytes bytes;
    std::string name;  // for messages
};

// given (--stub FILE) unless empty, else $SCREENFILE_STUB, else the stub
// built into the program.
Stub viewer_stub(const std::string& given);

// "screenfile: SUBJECT: warning: TEXT" on stderr.
// -q: warn() prints nothing.
void set_quiet(bool quiet);

void warn(const std::string& subject, const std::string& text);

// After a screen file is written: a warning when DOS cannot hold its name,
// and its size.
void report(const std::string& out, const Bytes& file);

}  // namespace screenfile::cli
