#pragma once
// Pictures chosen for a product: kept in the photo folder under a name of
// their own, so that the row's Photo can name them.

#include <string>

namespace catalogue {

// The Photo value for the picture file `chosen` (a full path): a file already
// beneath the photo folder of the working directory is named where it is; any
// other is copied into that folder (made if missing) under its own file name
// or, when that is taken, the first free "name-2.jpg", "name-3.jpg"…: no file
// is ever overwritten, and `chosen` stays where it is. The copy is on disk
// (fsync) before this returns. Raises rtl::Exception naming the file.
std::string KeepPicture(const std::string& chosen);

// Removes a copy KeepPicture made (after the row naming it was not written);
// a file that was not copied is left alone.
void ForgetPicture(const std::string& photo, const std::string& chosen);

}  // namespace catalogue
