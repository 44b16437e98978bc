#pragma once
// The server provider: a catalogue held by a PostgreSQL server, for several
// terminals at once.

namespace ado::pg {

// Registers the provider as "PostgreSQL". Its connection strings carry the
// server's connection text (a libpq URI or keyword string) as Data Source:
// Provider=PostgreSQL;Data Source="host=/run/postgresql dbname=torvinka".
void Register();

}  // namespace ado::pg
