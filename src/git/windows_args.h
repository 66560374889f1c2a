#pragma once

// How a Windows child gets its arguments and is found: Windows passes one
// command line, which the child's C runtime splits again, and searches PATH
// with the extensions of PATHEXT. Pure text functions, so they are tested on
// every system; only the Windows process layer uses them.

#include <string>
#include <string_view>
#include <vector>

namespace quill::proc {

/// The command line that the Microsoft C runtime (and Git for Windows) splits
/// back into exactly `program` and `args`. The program is always in double
/// quotes (the runtime reads the first word without escapes; a Windows path
/// holds no double quote). An argument stands as it is unless it is empty or
/// holds a space, tab, line feed, vertical tab or double quote; then it is
/// quoted, each double quote gets a backslash, and backslashes before a double
/// quote or the closing quote are doubled.
std::string windows_command_line(std::string_view program, const std::vector<std::string>& args);

/// The files to try, in order, to start `program`. A name with a directory
/// part is tried alone; otherwise in each directory of `path` (';'-separated,
/// double quotes around an entry dropped, empty entries skipped). A name with
/// an extension is tried as it is first, then with each extension of
/// `pathext` (".COM;.EXE;.BAT;.CMD" when it names none).
std::vector<std::string> windows_program_candidates(std::string_view program, std::string_view path,
                                                    std::string_view pathext);

}  // namespace quill::proc
