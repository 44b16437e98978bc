#include "ado/jet.h"

#include "ado/db.h"

namespace ado::jet {

bool IsJetHeader(std::string_view header) {
    if (header.size() < 19) return false;
    const std::string_view signature = header.substr(4, 15);
    return signature == "Standard Jet DB" || signature == "Standard ACE DB";
}

sqlite3* LoadIntoMemory(const std::string& path) {
    throw EDatabaseError("Формат Access (Jet) пока не поддерживается: «" + path + "»");
}

}  // namespace ado::jet
