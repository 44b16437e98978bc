#pragma once

#include <string>

namespace vcl {

class TForm;

// Draws `form` as it stands on screen, inside the frame of the fixed frame model
// (title bar with its caption, borders), into a PNG file of the window's outer
// size, once its picture boxes have their pictures (a metafile is drawn in
// the background). Works without a screen. Throws rtl::Exception when the file cannot be written.
// Draws in device pixels: with QT_SCALE_FACTOR=2 the file is twice the outer size.
void SnapshotForm(const TForm& form, const std::string& pngPath);

// Gives the application a dark palette, as a dark desktop theme does, for
// pictures of the windows in it.
void UseDarkPalette();

}  // namespace vcl
