#pragma once

#include <string>

namespace vcl {

class TForm;

// Draws `form` as it stands on screen, inside the frame of the fixed frame model
// (title bar with its caption, borders), into a PNG file of the window's outer
// size. Works without a screen. Throws rtl::Exception when the file cannot be written.
void SnapshotForm(const TForm& form, const std::string& pngPath);

}  // namespace vcl
