// Where job files and the machine settings go.
#pragma once

#include <string>

namespace kervia {

// Folder of the running executable (absolute, without a trailing slash).
std::string ProgramDir();

// The file that marks the program's folder as a build tree or a portable
// copy (a folder unpacked or copied where its owner works). The build puts it
// beside the programs it makes; an installation never has it.
inline constexpr const char* kPortableMarker = "kervia-portable";

// Whether the program in `programDir` is a build tree or a portable copy
// (its folder holds kPortableMarker) rather than an installed program.
bool IsPortableProgramDir(const std::string& programDir);

// The data folder: $KERVIA_DATA_DIR when set; otherwise, for a build tree or
// a portable copy, "data" beside the program when that folder (or the
// program's folder, to create it in) is writable; otherwise, and always for an
// installed program whoever runs it, $XDG_DATA_HOME/kervia/data
// (~/.local/share/kervia/data). Always an absolute path. The folder itself is
// created by the conversion.
std::string DefaultDataDir(const std::string& programDir);

// The settings file both programs use when none is named: "Kestro.ini" in
// the working directory when it is there (installations that keep it there
// go on working); otherwise $XDG_CONFIG_HOME/kervia/Kestro.ini
// (~/.config/kervia/Kestro.ini), which the first save creates. Absolute.
std::string DefaultSettingsPath();

// The user's configuration folder of Kervia: $XDG_CONFIG_HOME/kervia
// (~/.config/kervia). Saving the settings there creates it when missing.
std::string UserConfigDir();

// A template for mkstemp of a hidden file of this run in `dir`:
// "<dir>/.<title>.<ext>.XXXXXX". A long title is cut (at a character
// boundary) so that the name fits wherever <title>.<ext> itself fits.
std::string PrivateFileTemplate(const std::string& dir, const std::string& title, const char* ext);

// Creates the folder and its missing parents; false (with errno set) on failure.
bool MakeDirs(const std::string& dir);

}  // namespace kervia
