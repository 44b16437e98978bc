#pragma once
// A Jet (Access .mdb) file opened read-only through libmdb, checked before the
// library is let loose on it, and read table by table as typed cells.
//
// libmdb trusts the file: a damaged page can send it past its buffers. MdbFile
// refuses what it can recognise as damaged before the library reads it (header,
// version, page size, length, catalog page), bounds every value it decodes
// itself, and checks afterwards that each table gave as many rows as its
// definition promises. Whatever is left is reported as EDatabaseError naming the
// file, with the library's own last message appended. Jet 4 text and memos
// are decoded here from the file mapped read-only (libmdb's way through iconv
// cost most of a table's read); Jet 3 text goes through libmdb.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ado::jet {

enum class CellKind { Null, Integer, Real, Currency, Text, Jet4Text, Blob };

// One value of a row. Text is UTF-8, Blob raw bytes; both live in `bytes`.
// Currency is an exact amount of money, in ten-thousandths, in `integer`.
// Jet4Text is a Jet 4 text as stored (Jet4TextToUtf8 gives its UTF-8), from a
// table told to keep such text (Table::KeepJet4Text).
struct Cell {
    CellKind kind = CellKind::Null;
    std::int64_t integer = 0;
    double real = 0;
    std::string bytes;
};

// The declared type of a copied Decimal column. Its values are handed on as
// the text libmdb gives them, which SQLite's NUMERIC affinity then turns into
// an INTEGER or a REAL by its own rules.
inline constexpr const char* kDecimalType = "NUMERIC";

// How a Jet column lands in SQLite.
struct ColumnInfo {
    std::string name;
    std::string definition;  // what follows the name in CREATE TABLE: type, collation
};

// A Jet 4 text or memo as stored (UTF-16LE, or Jet's one byte per
// character), as UTF-8 into `out`: what Next gives for it as Text.
void Jet4TextToUtf8(std::string_view stored, std::string& out);

class MdbFile {
public:
    // Opens `path` read-only. Throws EDatabaseError when it cannot be opened or
    // is not an intact Jet 3 / Jet 4 / ACE file as far as the checks can tell.
    explicit MdbFile(const std::string& path);
    ~MdbFile();
    MdbFile(const MdbFile&) = delete;
    MdbFile& operator=(const MdbFile&) = delete;

    const std::string& Path() const { return path_; }

    // Names of the user tables, in catalog order; system tables (MSys*) left out.
    std::vector<std::string> TableNames();

    class Table;
    // Reads the definition of table `name`. Only one table is open at a time
    // (libmdb shares one page buffer per file).
    std::unique_ptr<Table> OpenTable(const std::string& name);

    // Russian "damaged or not an Access file" error for this file.
    [[noreturn]] void Damaged(const std::string& what) const;

private:
    void ReadCatalog();
    std::unique_ptr<Table> OpenDefinition(const std::string& name, unsigned long page);

    struct Impl;
    std::string path_;
    std::unique_ptr<Impl> d_;
};

class MdbFile::Table {
public:
    ~Table();
    const std::string& Name() const { return name_; }
    // The columns that are copied, in table order. OLE Object columns are left
    // out: they hold OLE-wrapped documents that nothing here can show.
    const std::vector<ColumnInfo>& Columns() const { return columns_; }
    // The number of live rows the definition gives. A scan that meets more or
    // fewer fails (Next), so a table read to its end has exactly this many.
    std::uint64_t RowCount() const;
    // Reads the next row into `row` (one cell per Columns() entry); false at the
    // end. Throws EDatabaseError when the file turns out damaged mid-table,
    // including a table that ends before the row count its definition gives.
    bool Next(std::vector<Cell>& row);
    // From now on Next gives Jet 4 text and memos as stored (CellKind::Jet4Text),
    // checked as ever, for another thread to turn into UTF-8.
    void KeepJet4Text() { keepJet4Text_ = true; }

private:
    friend class MdbFile;
    struct Impl;
    Table(MdbFile& file, std::string name, std::unique_ptr<Impl> d);
    void Decode(int start, std::size_t size, std::vector<Cell>& row);
    std::pair<const unsigned char*, std::size_t> Memo(const unsigned char* field, std::size_t width, const char* column);
    void Jet4Text(const unsigned char* stored, std::size_t size, Cell& cell) const;
    [[noreturn]] void Damaged(const std::string& what) const;
    MdbFile& file_;
    std::string name_;
    std::vector<ColumnInfo> columns_;
    bool keepJet4Text_ = false;
    std::unique_ptr<Impl> d_;
};

}  // namespace ado::jet
