#pragma once
// The program's start-up: what it does before it creates any window, and the
// whole run.

#include <filesystem>
#include <vector>

#include "settings/settings.h"

namespace app {

using settings::kCatalogueFolderKey;

// Makes the folder set as catalogue_folder in `files` (settings::ConfigurationFiles()
// by default) the working directory, so that the catalogue's relative names
// (варбан.mdb, photo/) are found there: a shop that set it gets its catalogue
// when the program is started from the menu. An absent or empty setting changes
// nothing. A relative folder is taken from the current working directory. A
// folder that cannot be entered raises rtl::Exception naming it and the
// settings file.
void EnterCatalogueFolder(const std::vector<std::filesystem::path>& files);
void EnterCatalogueFolder();

// The program: registers the providers, initialises the application, enters
// the catalogue folder, creates the three windows in their fixed order and runs
// the event loop. What escapes all of it is shown by the exception display
// (out of memory and other standard exceptions in Russian, a foreign object as
// an empty message) and the start-up has failed: returns 1. Returns 0 once the
// event loop has ended. A window's creation handler that fails is shown and
// start-up goes on; that is no failure.
int Run();

}  // namespace app
