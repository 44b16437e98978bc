// Until the Access reader is linked (ado/jet/, which replaces this file), an
// Access file is refused with a clear message.
#include "ado/jet.h"

#include "ado/db.h"

namespace ado::jet {

sqlite3* LoadIntoMemory(const std::string& path) {
    throw EDatabaseError("Формат Access (Jet) пока не поддерживается: «" + path + "»");
}

}  // namespace ado::jet
