#pragma once
// Where the product keeps its files on Linux.
//
//   settings   $VEK_SETTINGS_DIR, else $XDG_CONFIG_HOME/Corvane/Zelko Nuvo
//              (XDG default ~/.config); created when asked for.
//   library    $VEK_LIBRARY_DIR, else $XDG_DATA_HOME/Corvane/Zelko Nuvo/Library
//              (XDG default ~/.local/share); the default only, never created:
//              a missing library is the caller's business.
//   resources  $VEK_RESOURCES_DIR, else "Resources" beside the shared object
//              that holds this code (or one level up, for bundle layouts),
//              else the build tree's resources folder when the build names it
//              with VEK_BUILD_RESOURCES_DIR; never created.
//   temporary  a fresh private folder (mkdtemp, mode 0700) of this process
//              under $VEK_TEMP_DIR, else under the per-user folder
//              "zelko-nuvo-<uid>" (mode 0700, checked to be this user's own
//              real folder) of $TMPDIR, else of /tmp; created on first use and
//              never shared with another process (a forked child gets its
//              own). Only this folder is ever removed, never its parent.
//   renders    $VEK_RENDER_DIR, else "renders" in $VEK_TEMP_DIR when that is
//              set (a sandbox keeps them inside), else
//              $XDG_DATA_HOME/Corvane/Zelko Nuvo/Renders (XDG default
//              ~/.local/share): the user's audio renders and MIDI files,
//              which outlive every instance; created when asked for, and
//              used only when it is this user's own real folder that is not
//              world-writable.
//
// Paths are absolute and carry no trailing separator. Empty or relative
// environment values count as unset.
//
// Thread contract: every function may be called from any thread except the
// audio thread (they allocate and touch the disk).

#include <string>

namespace CORVANE_ZELKO_NUVO {

std::string GetSettingsFolderPath();
std::string GetDefaultLibraryFolderPath();
std::string GetResourcesFolderPath();

// Empty when the folder cannot be created.
std::string GetTempFolderPath();

// Empty when the folder cannot be created or is not safe to write into.
std::string GetRenderFolderPath();

// Deletes this process's temporary folder with its content; the next
// GetTempFolderPath makes a new one. Returns false when nothing was removed.
bool RemoveTempFolder();

// Full path of the shared object (or executable) that holds this code.
std::string GetLoadedBinaryPath();

} // namespace CORVANE_ZELKO_NUVO
