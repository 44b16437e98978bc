/*
 * Ties the provider name "PostgreSQL" to an opener that hands the Data Source text and the
 * read-only flag to Database::Open, raising EDatabaseError first if that text is empty.
 */
#include "ado/pg/provider.h"

#include "ado/dataset/db.h"
#include "ado/pg/database.h"

namespace ado::pg {

namespace {

std::unique_ptr<ado::Database> OpenServer(const ConnectRequest& request) {
    const std::string conninfo = request.Part("data source");
    if (conninfo.empty())
        throw EDatabaseError("В строке подключения «" + request.connectionString +
                             "» не указан сервер базы данных (Data Source)");
    return Database::Open(conninfo, request.readOnly);
}

}  // namespace

void Register() { RegisterProvider("PostgreSQL", OpenServer); }

}  // namespace ado::pg
