// torvinka-mdb-to-sqlite IN.mdb OUT.db: copies a genuine Access file into a new
// SQLite file of the program's own format (same tables, columns and values), for
// a shop that keeps its stock with ordinary SQLite tools. Never overwrites OUT.

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "ado/db.h"
#include "ado/jet/load.h"
#include "ado/sqlite/messages.h"
#include "rtl/syserror.h"
#include "tools/command_line.h"

namespace {

constexpr const char* kUsage =
    "Использование: torvinka-mdb-to-sqlite ВХОД.mdb ВЫХОД.db\n"
    "Переносит все таблицы файла Access в новый файл SQLite; существующий ВЫХОД не трогает.\n"
    "  --help     показать эту справку\n"
    "  --version  показать версию\n";

struct Closer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

int Fail(const std::string& message) {
    std::fprintf(stderr, "torvinka-mdb-to-sqlite: %s\n", message.c_str());
    return 1;
}

// VACUUM INTO writes the whole in-memory copy as one compact file into `out`,
// which main has just created empty (VACUUM INTO accepts an empty file only).
int Convert(const std::string& in, const std::string& out) {
    const ado::sqlite::Handle db = ado::jet::LoadIntoMemory(in);
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db.get(), "VACUUM INTO ?", -1, &raw, nullptr) != SQLITE_OK)
        return Fail("не удалось подготовить запись в «" + out + "»: " + ado::EngineMessage(db.get()));
    const std::unique_ptr<sqlite3_stmt, Closer> vacuum(raw);
    sqlite3_bind_text(raw, 1, out.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(raw) != SQLITE_DONE) return Fail("не удалось записать «" + out + "»: " + ado::EngineMessage(db.get()));

    sqlite3_stmt* list = nullptr;
    sqlite3_prepare_v2(db.get(), "SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY rowid", -1, &list,
                       nullptr);
    const std::unique_ptr<sqlite3_stmt, Closer> tables(list);
    int count = 0;
    while (sqlite3_step(list) == SQLITE_ROW) {
        std::printf("  %s\n", reinterpret_cast<const char*>(sqlite3_column_text(list, 0)));
        ++count;
    }
    std::printf("Перенесено таблиц: %d, из «%s» в «%s»\n", count, in.c_str(), out.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (tools::AnswerHelpOrVersion(argc, argv, "torvinka-mdb-to-sqlite", kUsage)) return 0;
    if (argc != 3) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string in = argv[1], out = argv[2];
    // Created here, exclusively: an existing file is refused even if it appears
    // a moment before, and only a file this run created is removed on failure.
    const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EEXIST) return Fail("файл «" + out + "» уже существует, перезаписывать его не стану");
    if (fd < 0) return Fail("не удалось создать «" + out + "»: " + rtl::SystemErrorText(errno));
    close(fd);
    int status = 1;
    try {
        status = Convert(in, out);
    } catch (const ado::EDatabaseError& e) {
        status = Fail(e.Message());
    }
    if (status != 0) unlink(out.c_str());
    return status;
}
