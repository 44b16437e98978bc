#pragma once
// Driving and reading the catalogue window as a user would: the grid's rows,
// clicks on a row or a title, the colour shown in the picture box.

#include <QColor>
#include <string>
#include <vector>

namespace windowstest {

// The names the grid lists, top to bottom; the text of one cell.
std::vector<std::string> GridNames();
std::string GridCell(int row, int column);
// Clicks the name cell of `row` (0-based) / the title of grid column `column`.
void ClickGridRow(int row);
void ClickGridTitle(int column);
// The colour at a point of the picture box, relative to its top left corner.
QColor BoxPixel(int x, int y);
bool BoxEmpty();


// The colour is within a JPEG's error of 0xRRGGBB.
bool NearColour(const QColor& colour, unsigned rgb);

// The colours of the tests' pictures, 0xRRGGBB.
constexpr unsigned kRed = 0xE01010, kGreen = 0x10C010, kBlue = 0x1010E0, kYellow = 0xE0E010;

}  // namespace windowstest
