#include "ado/sqlite/provider.h"

#include <algorithm>

#include "ado/dataset/db.h"
#include "ado/sqlite/database.h"

namespace ado::sqlite {

namespace {

// Data Source is the file, relative to the working directory; a missing file is
// never created.
std::unique_ptr<ado::Database> OpenFile(const ConnectRequest& request) {
    const std::string file = request.Part("data source");
    if (file.empty())
        throw EDatabaseError("В строке подключения «" + request.connectionString +
                             "» не указан файл базы данных (Data Source)");
    // A path written for Windows ("base\варбан.mdb") names the same file here.
    std::string path = file;
    std::replace(path.begin(), path.end(), '\\', '/');
    return Database::Open(path, file, request.readOnly);
}

}  // namespace

void Register() {
    // Both name Access files, which here may equally be our SQLite files (the
    // file's header decides).
    for (const char* name : {"Microsoft.Jet.OLEDB.4.0", "Microsoft.ACE.OLEDB.12.0"}) RegisterProvider(name, OpenFile);
}

}  // namespace ado::sqlite
