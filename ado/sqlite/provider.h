#pragma once
// The file provider: our SQLite catalogue files and genuine Access files, both
// named by the Jet provider names of a connection string.

namespace ado::sqlite {

// Registers the provider as "Microsoft.Jet.OLEDB.4.0" and
// "Microsoft.ACE.OLEDB.12.0".
void Register();

}  // namespace ado::sqlite
