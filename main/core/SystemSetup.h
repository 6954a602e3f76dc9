// What a start of Kelvane takes from the system it runs on: where its
// settings live, where it was started from, and how it finds its launcher.
#pragma once

#include "RegistryStore.h"

#include <memory>
#include <string>

namespace kelvane {

// The current user's settings: the registry itself on Windows, the
// REGEDIT4 file under the user's configuration folder elsewhere.
std::unique_ptr<RegistryStore> OpenUserSettings();

// The folder of the running program's own executable; empty if it cannot be read.
std::string OwnExecutableDir();

// The launcher as a run starts it: on Windows its bare name, which the
// system's program search finds beginning with Kelvane's own folder;
// elsewhere "tessaly" in ownExeDir first, then on PATH, as an absolute path
// (empty if none is found).
std::string FindLauncher(const std::string& ownExeDir);

} // namespace kelvane
