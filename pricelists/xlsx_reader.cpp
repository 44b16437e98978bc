/*
 * Turns one sheet of an XLSX workbook into lines of cells, with libzip unpacking the archive's
 * parts and libxml2 reading their XML. ReadXlsx goes through the parts in order of need: the
 * workbook for sheet names and ids, the relationships for the parts those ids stand for, the
 * shared strings, then the sheet itself. Workbook returns a part's bytes whole, and Walk feeds
 * their tags and text to callbacks that keep their place in captured flags. Cell text is mostly a
 * view into strings the Sheet keeps, so shared strings are stored there before a cell refers to
 * them.
 */
#include "pricelists/xlsx_reader.h"

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ado/text/text.h"
#include "pricelists/libraries.h"
#include "rtl/textutils.h"

namespace pricelists {

namespace {

// No part of a price list comes near this; a zip whose part unpacks to more
// is refused rather than taking the machine's memory.
constexpr zip_uint64_t kMaxPartBytes = 512u << 20;

// Discards rather than closes: zip_close would write changes back, and the archive is only read.
struct ZipCloser {
    void operator()(zip_t* z) const { Zip().zip_discard(z); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* f) const { Zip().zip_fclose(f); }
};
struct ReaderFree {
    void operator()(xmlTextReaderPtr r) const { Xml().xmlFreeTextReader(r); }
};

// libzip's reasons in Russian; an unusual one keeps libzip's own words.
std::string ZipReason(int code, const std::string& own) {
    switch (code) {
    case ZIP_ER_NOZIP: return "это не zip-архив";
    case ZIP_ER_INCONS: return "оглавление архива не сходится с его содержимым";
    case ZIP_ER_EOF: return "архив обрывается раньше конца";
    case ZIP_ER_CRC: return "контрольная сумма части не сходится";
    case ZIP_ER_READ: return "ошибка чтения";
    case ZIP_ER_OPEN: return "файл не открывается";
    case ZIP_ER_MEMORY: return "недостаточно памяти";
    case ZIP_ER_COMPNOTSUPP: return "часть сжата неизвестным способом";
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_NOPASSWD: return "архив зашифрован";
    default: return own;
    }
}

class Workbook {
public:
    explicit Workbook(const std::string& path) : path_(path) {
        int error = 0;
        zip_.reset(Zip().zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
        if (!zip_) {
            // There is no archive to ask for the reason, so an error object is built from the bare
            // code. Its text is copied into the string before zip_error_fini releases it.
            zip_error_t e;
            Zip().zip_error_init_with_code(&e, error);
            const std::string why = ZipReason(error, Zip().zip_error_strerror(&e));
            Zip().zip_error_fini(&e);
            throw EPriceListFile("Файл «" + path + "» не читается как книга XLSX: повреждённый или неполный архив (" +
                                 why + ")");
        }
    }

    // The part `name`, or nullopt when the archive has none.
    std::optional<std::string> Part(const std::string& name) const {
        zip_stat_t st;
        Zip().zip_stat_init(&st);
        if (Zip().zip_stat(zip_.get(), name.c_str(), 0, &st) != 0) return std::nullopt;
        // Tests the size the archive declares before a byte is unpacked; the read loop has its own
        // limit, since that figure may be missing or untrue.
        if ((st.valid & ZIP_STAT_SIZE) && st.size > kMaxPartBytes)
            throw EPriceListFile("Файл «" + path_ + "»: часть «" + name + "» больше " +
                                 std::to_string(kMaxPartBytes >> 20) + " МБ");
        std::unique_ptr<zip_file_t, ZipFileCloser> file(Zip().zip_fopen(zip_.get(), name.c_str(), 0));
        if (!file) Fail(name, ZipReason(Zip().zip_error_code_zip(Zip().zip_get_error(zip_.get())), Zip().zip_strerror(zip_.get())));
        std::string bytes;
        bytes.resize(static_cast<std::size_t>(st.valid & ZIP_STAT_SIZE ? st.size : 0));
        std::size_t used = 0;
        for (;;) {
            // A full buffer does not mean the end, which is a read of 0 bytes. A part declared as
            // 10 000 bytes fills its buffer, grows it to 20 000, then reads nothing and is cut
            // back to 10 000; with no declared size it starts at 4096.
            if (used == bytes.size()) {
                if (bytes.size() >= kMaxPartBytes) Fail(name, "часть больше допустимого");
                bytes.resize(std::max<std::size_t>(bytes.size() * 2, 4096));
            }
            const zip_int64_t n = Zip().zip_fread(file.get(), bytes.data() + used, bytes.size() - used);
            if (n < 0)
                Fail(name, ZipReason(Zip().zip_error_code_zip(Zip().zip_file_get_error(file.get())), Zip().zip_file_strerror(file.get())));
            if (n == 0) break;
            used += static_cast<std::size_t>(n);
        }
        bytes.resize(used);
        return bytes;
    }

    std::string RequiredPart(const std::string& name) const {
        auto part = Part(name);
        if (!part) throw EPriceListFile("Файл «" + path_ + "» — не книга XLSX: в архиве нет части «" + name + "»");
        return *part;
    }

    [[noreturn]] void Fail(const std::string& part, const std::string& why) const {
        throw EPriceListFile("Файл «" + path_ + "»: часть «" + part + "» не читается (" + why + ")");
    }

    const std::string& Path() const { return path_; }

private:
    std::string path_;
    std::unique_ptr<zip_t, ZipCloser> zip_;
};

// Walks the XML of one part, calling `element` at each start tag with its
// local name and `text` with character data; `end` at each end tag. A
// document type declaration is refused: no office program writes one, and
// its entities are how XML is made to swell.
struct XmlWalk {
    std::function<void(xmlTextReaderPtr, const std::string&)> element;
    std::function<void(const std::string&)> end;
    std::function<void(const char*)> text;
};

void Walk(const Workbook& book, const std::string& part, const std::string& xml, const XmlWalk& walk) {
    std::unique_ptr<xmlTextReader, ReaderFree> reader(
        Xml().xmlReaderForMemory(xml.data(), static_cast<int>(xml.size()), part.c_str(), nullptr, XML_PARSE_NONET));
    if (!reader) book.Fail(part, "XML не разбирается");
    int rc;
    while ((rc = Xml().xmlTextReaderRead(reader.get())) == 1) {
        const int type = Xml().xmlTextReaderNodeType(reader.get());
        if (type == XML_READER_TYPE_DOCUMENT_TYPE) book.Fail(part, "XML с объявлением DOCTYPE");
        const char* local = reinterpret_cast<const char*>(Xml().xmlTextReaderConstLocalName(reader.get()));
        if (type == XML_READER_TYPE_ELEMENT) {
            // libxml2 sends no end node for an empty element, so the end callback is called here;
            // without it an empty shared string would be lost and the later ones would shift. The
            // flag and the name are taken first because the element callback may move the reader
            // among attributes.
            const bool empty = Xml().xmlTextReaderIsEmptyElement(reader.get()) == 1;
            const std::string name = local ? local : "";
            if (walk.element) walk.element(reader.get(), name);
            if (empty && walk.end) walk.end(name);
        } else if (type == XML_READER_TYPE_END_ELEMENT) {
            if (walk.end) walk.end(local ? local : "");
        } else if (type == XML_READER_TYPE_TEXT || type == XML_READER_TYPE_SIGNIFICANT_WHITESPACE ||
                   type == XML_READER_TYPE_CDATA || type == XML_READER_TYPE_WHITESPACE) {
            // Whitespace nodes pass too, or a text of nothing but spaces would vanish. One text
            // may arrive in several pieces, so the callbacks append.
            if (walk.text) walk.text(reinterpret_cast<const char*>(Xml().xmlTextReaderConstValue(reader.get())));
        }
    }
    // The loop ends with 0 at the end of the document and a negative value on an error. Trim takes
    // off the newline libxml2 puts after its messages.
    if (rc != 0) {
        const xmlError* e = Xml().xmlGetLastError();
        book.Fail(part, std::string("XML не разбирается") +
                            (e && e->message ? ": строка " + std::to_string(e->line) + ", " + rtl::Trim(e->message) : ""));
    }
}

std::string Attribute(xmlTextReaderPtr reader, const char* name) {
    xmlChar* value = Xml().xmlTextReaderGetAttribute(reader, reinterpret_cast<const xmlChar*>(name));
    if (!value) {
        // r:id and the like: match the local name, whatever the prefix.
        if (Xml().xmlTextReaderMoveToFirstAttribute(reader) == 1) {
            do {
                const char* local = reinterpret_cast<const char*>(Xml().xmlTextReaderConstLocalName(reader));
                // Asked for "r:id", this accepts "rel:id" as well, since "id" is what is compared;
                // a name without a colon is compared whole.
                const std::string wanted = name;
                const auto colon = wanted.find(':');
                if (local && wanted.substr(colon == std::string::npos ? 0 : colon + 1) == local) {
                    value = Xml().xmlTextReaderValue(reader);
                    break;
                }
            } while (Xml().xmlTextReaderMoveToNextAttribute(reader) == 1);
            // The reader stood on an attribute; later questions about this node need it back on
            // the element.
            Xml().xmlTextReaderMoveToElement(reader);
        }
        if (!value) return {};
    }
    std::string out = reinterpret_cast<const char*>(value);
    (*Xml().xmlFree)(value);
    return out;
}

// A relationship's target as a part name: relative to xl/, or from the root.
std::string PartName(const std::string& target) {
    if (!target.empty() && target[0] == '/') return target.substr(1);
    return "xl/" + target;
}

std::vector<std::string> SharedStrings(const Workbook& book, const std::string& part) {
    std::vector<std::string> strings;
    // A workbook may have no shared strings, so a missing part gives an empty list; a cell that
    // refers to one then fails in ReadXlsx.
    const auto xml = book.Part(part);
    if (!xml) return strings;
    bool inItem = false, inText = false;
    int phonetic = 0;  // inside <rPh>: the reading aid of East Asian text, not the text
    std::string current;
    Walk(book, part, *xml,
         {[&](xmlTextReaderPtr, const std::string& name) {
              if (name == "si") inItem = true, current.clear();
              else if (name == "rPh") ++phonetic;
              else if (name == "t" && inItem && !phonetic) inText = true;
          },
          [&](const std::string& name) {
              // One entry for each si element, even an empty one, because cells refer to strings
              // by position. Text in several formatted runs has a t element in each, and these are
              // joined into one string.
              if (name == "si") strings.push_back(std::move(current)), inItem = false;
              else if (name == "rPh") --phonetic;
              else if (name == "t") inText = false;
          },
          [&](const char* text) {
              if (inText) current += text;
          }});
    return strings;
}

// "B12" -> 1 (the column from 0); -1 when the reference has no letters.
int ColumnOf(const std::string& ref) {
    int column = 0;
    std::size_t i = 0;
    for (; i < ref.size() && ref[i] >= 'A' && ref[i] <= 'Z'; ++i) {
        // Letters are digits 1 to 26, so "AB12" gives 1, then 1 * 26 + 2 = 28, returned as 27. The
        // check inside the loop stops long references before the int overflows.
        column = column * 26 + (ref[i] - 'A' + 1);
        if (column > 16384) return -1;  // past XFD, the last column a sheet has
    }
    return i == 0 ? -1 : column - 1;
}

}  // namespace

// The signature of a zip's first entry. Fewer than four bytes compare unequal, so very short input
// is not taken for a zip.
bool LooksLikeZip(std::string_view header) { return header.substr(0, 4) == std::string_view("PK\x03\x04", 4); }

Sheet ReadXlsx(const std::string& path, const std::string& sheetName) {
    try {
        Zip(), Xml();
    } catch (const EPriceListFile& e) {
        throw EPriceListFile("Файл «" + path + "» не прочитать: " + e.Message());
    }
    Workbook book(path);

    struct SheetEntry {
        std::string name, id;
    };
    std::vector<SheetEntry> sheets;
    Walk(book, "xl/workbook.xml", book.RequiredPart("xl/workbook.xml"),
         {[&](xmlTextReaderPtr r, const std::string& name) {
              if (name == "sheet") sheets.push_back({Attribute(r, "name"), Attribute(r, "r:id")});
          },
          nullptr, nullptr});
    if (sheets.empty()) throw EPriceListFile("Файл «" + path + "»: в книге нет ни одного листа");

    std::vector<std::pair<std::string, std::string>> targets;  // id, target
    std::string sharedPart = "xl/sharedStrings.xml";
    Walk(book, "xl/_rels/workbook.xml.rels", book.RequiredPart("xl/_rels/workbook.xml.rels"),
         {[&](xmlTextReaderPtr r, const std::string& name) {
              if (name != "Relationship") return;
              const std::string type = Attribute(r, "Type"), target = Attribute(r, "Target");
              // The type is a long URI whose beginning differs between the format's variants, so
              // only its last 13 characters are compared.
              if (type.size() >= 13 && type.compare(type.size() - 13, 13, "sharedStrings") == 0)
                  sharedPart = PartName(target);
              targets.emplace_back(Attribute(r, "Id"), target);
          },
          nullptr, nullptr});

    const SheetEntry* chosen = &sheets.front();
    if (!sheetName.empty()) {
        chosen = nullptr;
        const std::string wanted = ado::text::FoldCase(sheetName);
        std::string names;
        for (const SheetEntry& s : sheets) {
            // The search goes on after a match to gather the names for the message; the first
            // match is kept.
            if (!chosen && ado::text::FoldCase(s.name) == wanted) chosen = &s;
            names += (names.empty() ? "«" : ", «") + s.name + "»";
        }
        if (!chosen)
            throw EPriceListFile("Файл «" + path + "»: листа «" + sheetName + "» нет; листы книги: " + names);
    }
    std::string sheetPart;
    for (const auto& [id, target] : targets)
        if (id == chosen->id) sheetPart = PartName(target);
    if (sheetPart.empty())
        throw EPriceListFile("Файл «" + path + "»: для листа «" + chosen->name + "» не указана его часть");

    Sheet sheet;
    std::vector<std::string_view> shared;
    // These views stay valid while more strings are kept, and cells with the same shared string
    // use one copy.
    for (std::string& s : SharedStrings(book, sharedPart)) shared.push_back(sheet.Keep(std::move(s)));
    sheet.format = "XLSX, лист «" + chosen->name + "»";
    Line line;
    int row = 0, column = -1;
    std::string type, value, inlineText;
    bool inValue = false, inInline = false, inText = false;
    int phonetic = 0;
    Walk(book, sheetPart, book.RequiredPart(sheetPart),
         {[&](xmlTextReaderPtr r, const std::string& name) {
              if (name == "row") {
                  const std::string n = Attribute(r, "r");
                  // A row without a number follows the one before it; otherwise the file's own
                  // number is taken, so gaps between rows are kept.
                  row = n.empty() ? row + 1 : std::atoi(n.c_str());
                  line = Line{row, {}};
                  column = -1;
              } else if (name == "c") {
                  const int c = ColumnOf(Attribute(r, "r"));
                  // A cell without a usable reference stands to the right of the last one: "A1",
                  // none, "D1" give columns 0, 1 and 3.
                  column = c >= 0 ? c : column + 1;
                  type = Attribute(r, "t");
                  value.clear(), inlineText.clear();
              } else if (name == "v") {
                  inValue = true;
              } else if (name == "is") {
                  inInline = true;
              } else if (name == "rPh") {
                  ++phonetic;
              } else if (name == "t" && inInline && !phonetic) {
                  inText = true;
              }
          },
          [&](const std::string& name) {
              if (name == "v") {
                  inValue = false;
              } else if (name == "t") {
                  inText = false;
              } else if (name == "rPh") {
                  --phonetic;
              } else if (name == "is") {
                  inInline = false;
              } else if (name == "c") {
                  Cell cell;
                  if (type == "s") {
                      char* end = nullptr;
                      const unsigned long index = std::strtoul(value.c_str(), &end, 10);
                      // strtoul reads an empty value as 0, which would pass for the first string,
                      // so that is tested apart; *end catches trailing characters. With 3 strings
                      // the indexes 0 to 2 are good.
                      if (value.empty() || *end || index >= shared.size())
                          throw EPriceListFile("Файл «" + path + "», строка " + std::to_string(row) +
                                               ": ячейка ссылается на строку " + value + ", которой нет в книге");
                      cell.text = shared[index];
                  } else if (type == "inlineStr") {
                      cell.text = sheet.Keep(inlineText);
                  } else if (type == "b") {
                      cell.text = value == "1" ? "ИСТИНА" : "ЛОЖЬ";
                  } else {
                      cell.text = sheet.Keep(value);
                      // Formula results stored as text ("str") and error values come here too and
                      // count as text; only a missing type or "n", with a value, makes a number.
                      cell.number = (type.empty() || type == "n") && !value.empty();
                  }
                  // Left-out cells become empty ones: with "C5" first, the line grows to three
                  // cells and the first two stay empty. The range is tested here because counting
                  // on from the last cell can pass the last column.
                  if (column >= 0 && column < 16384) {
                      if (line.cells.size() <= static_cast<std::size_t>(column))
                          line.cells.resize(static_cast<std::size_t>(column) + 1);
                      line.cells[static_cast<std::size_t>(column)] = std::move(cell);
                  }
              } else if (name == "row") {
                  bool empty = true;
                  for (const Cell& c : line.cells) empty = empty && c.text.empty();
                  // The row's number was taken at its start tag, so leaving out empty rows does
                  // not shift the others.
                  if (!empty) sheet.lines.push_back(std::move(line));
                  line = Line{};
              }
          },
          [&](const char* text) {
              // Text outside these elements is dropped, a formula's among it, so a formula cell
              // gives its stored result.
              if (inValue) value += text;
              else if (inText) inlineText += text;
          }});
    return sheet;
}

}  // namespace pricelists
