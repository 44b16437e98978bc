#pragma once

namespace vcl {

// Registers the data-aware controls, the picture box and the dialogs with the
// layout reader (defined beside them).
void RegisterDataClasses();

}  // namespace vcl
