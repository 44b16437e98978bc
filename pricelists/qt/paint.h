#pragma once
// Paints the price list's pages onto a paged device (a PDF writer, a printer
// or a print preview's), one page after another: the same pages whatever the
// device.

#include <string>
#include <vector>

#include "pricelists/catalogue.h"

// The toolkit's paged device; those who paint on one know it.
class QPagedPaintDevice;

namespace pricelists {

// Sets the device to A4 portrait and paints every page; returns the count.
int PaintPriceList(QPagedPaintDevice& device, const std::vector<Listed>& list, const std::string& date);

}  // namespace pricelists
