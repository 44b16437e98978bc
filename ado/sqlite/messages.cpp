/*
 * Turns a SQLite result code and the engine's English text into one Russian message. The public
 * overload taking a handle reads both from it and passes them to the other, which picks the
 * Russian words by primary code, or by the text itself where the code says too little. No state is
 * kept between calls.
 */
#include "ado/sqlite/messages.h"

#include <sqlite3.h>

#include <string_view>

namespace ado {

namespace {

// A text shorter than the prefix is safe: substr clamps the count, and the shorter piece compares
// unequal.
bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// SQLITE_ERROR covers every fault of a statement; its text tells them apart.
std::string StatementFault(const std::string& engine) {
    struct Prefix {
        std::string_view engine;
        const char* russian;  // followed by the name in «», when the engine gives one
    };
    // Each prefix ends with the colon and space, so what remains after it is exactly the name to
    // quote.
    static constexpr Prefix kNamed[] = {
        {"no such table: ", "нет таблицы"},
        {"no such column: ", "нет поля"},
        {"ambiguous column name: ", "неоднозначное имя поля"},
        {"no such function: ", "нет функции"},
    };
    for (const Prefix& p : kNamed)
        if (StartsWith(engine, p.engine)) return std::string(p.russian) + " «" + engine.substr(p.engine.size()) + "»";
    // Searched anywhere, since the engine puts the offending token first, as in: near "FROM":
    // syntax error.
    if (engine.find("syntax error") != std::string::npos) return "синтаксическая ошибка в запросе";
    if (engine.find("incomplete input") != std::string::npos) return "запрос не закончен";
    if (engine.find("already exists") != std::string::npos) return "такой объект уже есть в базе данных";
    return "ошибка в запросе";
}

const char* PrimaryFault(int primary) {
    switch (primary) {
        case SQLITE_NOTADB: return "файл не является базой данных";
        case SQLITE_CANTOPEN: return "не удаётся открыть файл базы данных";
        case SQLITE_BUSY: return "база данных заблокирована другой программой";
        case SQLITE_LOCKED: return "таблица заблокирована";
        case SQLITE_IOERR: return "ошибка ввода-вывода при работе с файлом";
        case SQLITE_CORRUPT: return "файл базы данных повреждён";
        case SQLITE_READONLY: return "база данных открыта только для чтения";
        case SQLITE_FULL: return "на диске не осталось места";
        case SQLITE_PERM: return "доступ запрещён";
        case SQLITE_AUTH: return "доступ запрещён";
        case SQLITE_NOMEM: return "не хватает памяти";
        case SQLITE_CONSTRAINT: return "нарушено ограничение целостности данных";
        case SQLITE_MISMATCH: return "несовпадение типов данных";
        case SQLITE_TOOBIG: return "строка или значение слишком велики";
        case SQLITE_INTERRUPT: return "операция прервана";
        case SQLITE_SCHEMA: return "строение базы данных изменилось";
        case SQLITE_RANGE: return "номер параметра запроса вне допустимых пределов";
        case SQLITE_MISUSE: return "неверное обращение к базе данных";
        case SQLITE_PROTOCOL: return "сбой блокировки файла базы данных";
        case SQLITE_NOLFS: return "файл слишком велик для этой системы";
        // Null leaves the general wording to EngineMessage.
        default: return nullptr;
    }
}

}  // namespace

std::string EngineMessage(int code, const std::string& engine) {
    // The low byte of an extended code is its primary code: SQLITE_IOERR_READ, 266, gives 10,
    // SQLITE_IOERR.
    const int primary = code & 0xFF;
    std::string russian;
    if (primary == SQLITE_ERROR || primary == SQLITE_OK)
        russian = StatementFault(engine);
    else if (const char* text = PrimaryFault(primary))
        russian = text;
    else
        russian = "ошибка базы данных";
    return engine.empty() ? russian : russian + " (" + engine + ")";
}

std::string EngineMessage(sqlite3* db, int code) {
    // Without a handle only the code can supply the text.
    if (!db) return EngineMessage(code, sqlite3_errstr(code));
    // Here `code` is ignored; call this before another SQLite call on `db` replaces the recorded
    // failure.
    return EngineMessage(sqlite3_extended_errcode(db), sqlite3_errmsg(db));
}

}  // namespace ado
