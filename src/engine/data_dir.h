// Where job files go.
#pragma once

#include <string>

namespace kervia {

// Folder of the running executable (absolute, without a trailing slash).
std::string ProgramDir();

// The data folder: $KERVIA_DATA_DIR when set; otherwise "data" beside the
// program when that folder (or the program's folder, to create it in) is
// writable; otherwise $XDG_DATA_HOME/kervia/data (~/.local/share/kervia/data).
// Always an absolute path. The folder itself is created by the conversion.
std::string DefaultDataDir(const std::string& programDir);

// Creates the folder and its missing parents; false (with errno set) on failure.
bool MakeDirs(const std::string& dir);

}  // namespace kervia
