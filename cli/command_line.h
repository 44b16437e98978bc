#pragma once
// --help and --version, the same for every command of the program.

namespace cli {

// When an argument is "--help" or "--version", prints `usage` (for --help) or
// the command's name and the program's version to standard output and returns
// true: the caller then exits with 0. Otherwise returns false.
bool AnswerHelpOrVersion(int argc, char** argv, const char* command, const char* usage);

}  // namespace cli
