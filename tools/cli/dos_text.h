// What the commands hand to DOS and take back from it: the program's DOS
// file name, and the text it printed.
#pragma once

#include <string>

namespace screenfile::cli {

// The file's own name, upper-cased, when DOS can hold it as a program name
// (8.3, .EXE or .COM), else SCREEN.EXE. The viewer names itself in messages.
std::string dos_program_name(const std::string& path);

// Whether name (no folder) is a DOS 8.3 file name: 1 to 8 of the characters
// DOS allows in names, then optionally a dot and 1 to 3 more. Lower-case
// letters count, as DOS upper-cases them.
bool is_dos_file_name(const std::string& name);

// Text a DOS program printed, its CR LF line ends as terminal lines ("\n"),
// ended by a line break when not empty.
std::string dos_text_lines(const std::string& dos_text);

}  // namespace screenfile::cli
