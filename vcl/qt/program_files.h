#pragma once
// Files the program brings beside itself (the metafile renderer, the print
// module): found by the way from the programs' folder to them, fixed at build
// time, so that a moved install finds its own; a program of the build tree
// finds the one built there.

#include <string>

namespace vcl {

// `fromBin`: the way from the installed programs' folder to the file;
// `inBuild`: the file built in the build tree whose root is `buildRoot`.
// The installed file when it is there (`mode` as for access(2)), else the
// built one for a program of that build tree, else the installed path.
std::string ProgramFile(const char* fromBin, const char* inBuild, const char* buildRoot, int mode);

}  // namespace vcl
