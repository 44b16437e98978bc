#include "ado/providers.h"

#include "ado/adodb.h"
#include "ado/sqlite/provider.h"

namespace ado {

void RegisterProviders() {
    RegisterClasses();
    sqlite::Register();
}

}  // namespace ado
