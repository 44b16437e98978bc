#pragma once
// The `editing` setting: who may change the catalogue from the program.
// Empty (the delivered default): nobody, the catalogue is read-only, as it
// always was. "consultant": a signed-in consultant changes prices, stock and
// descriptions in place and adds and changes products; a guest never does.

#include <filesystem>
#include <vector>

namespace settings {

constexpr const char* kEditingKey = "editing";

enum class Editing { Off, Consultant };

// The setting from the first of `files` that sets it (settings/settings.h);
// Off when none does or the value is empty. Any other value raises
// rtl::Exception naming the setting, its file and the accepted values.
Editing ReadEditingSetting(const std::vector<std::filesystem::path>& files);

}  // namespace settings
