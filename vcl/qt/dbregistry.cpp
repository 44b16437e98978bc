#include "vcl/registry.h"

namespace vcl {

// Filled in as the data-aware controls are added.
void RegisterDataClasses() {}

}  // namespace vcl
