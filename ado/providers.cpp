/*
 * Makes the component classes, then both built-in database providers, available to the program.
 */
#include "ado/providers.h"

#include "ado/adodb.h"
#include "ado/pg/provider.h"
#include "ado/sqlite/provider.h"

namespace ado {

void RegisterProviders() {
    RegisterClasses();
    sqlite::Register();
    pg::Register();
}

}  // namespace ado
