#pragma once
// What the program does at start-up before it creates any window.

#include <filesystem>
#include <vector>

namespace app {

constexpr const char* kCatalogueFolderKey = "catalogue_folder";

// Makes the folder set as catalogue_folder in `files` (settings::ConfigurationFiles()
// by default) the working directory, so that the catalogue's relative names
// (варбан.mdb, photo/) are found there: a shop that set it gets its catalogue
// when the program is started from the menu. An absent or empty setting changes
// nothing. A relative folder is taken from the current working directory. A
// folder that cannot be entered raises rtl::Exception naming it and the
// settings file.
void EnterCatalogueFolder(const std::vector<std::filesystem::path>& files);
void EnterCatalogueFolder();

}  // namespace app
