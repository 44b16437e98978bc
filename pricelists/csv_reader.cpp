#include "pricelists/csv_reader.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace pricelists {

namespace {

bool ValidUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) continue;
        std::size_t more;
        if (c >= 0xC2 && c <= 0xDF) more = 1;
        else if ((c & 0xF0) == 0xE0) more = 2;
        else if (c >= 0xF0 && c <= 0xF4) more = 3;
        else return false;
        if (i + more >= s.size()) return false;
        for (std::size_t k = 1; k <= more; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += more;
    }
    return true;
}

// The separator of the file: of ";", tab and ",", the one its first lines
// (a supplier's title and the header among them) hold most of outside
// quotes; ";" when they hold none (one column).
char DetectSeparator(std::string_view text) {
    constexpr int kLines = 20;
    std::array<int, 3> counts{};  // ; \t ,
    bool quoted = false;
    int lines = 0;
    for (char c : text) {
        if (c == '"') quoted = !quoted;
        else if (!quoted && c == '\n' && ++lines == kLines) break;
        else if (!quoted && c == ';') ++counts[0];
        else if (!quoted && c == '\t') ++counts[1];
        else if (!quoted && c == ',') ++counts[2];
    }
    const char separators[] = {';', '\t', ','};
    int best = 0;
    for (int i = 1; i < 3; ++i)
        if (counts[static_cast<std::size_t>(i)] > counts[static_cast<std::size_t>(best)]) best = i;
    return separators[best];
}

const char* SeparatorName(char c) { return c == ';' ? "«;»" : c == ',' ? "«,»" : "табуляция"; }

}  // namespace

std::string ToUtf8(std::string_view bytes, const char* encoding, const std::string& name) {
    iconv_t cd = iconv_open("UTF-8", encoding);
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw EPriceListFile("Файл «" + name + "»: кодировка " + encoding + " не поддерживается системой");
    std::string out(bytes.size() * 2 + 16, '\0');
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size(), outUsed = 0;
    bool failed = false;
    while (inLeft > 0) {
        char* to = out.data() + outUsed;
        std::size_t outLeft = out.size() - outUsed;
        const std::size_t rc = iconv(cd, &in, &inLeft, &to, &outLeft);
        outUsed = out.size() - outLeft;
        if (rc != static_cast<std::size_t>(-1)) break;
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
        } else {
            failed = true;
            break;
        }
    }
    iconv_close(cd);
    if (failed)
        throw EPriceListFile("Файл «" + name + "» не читается в кодировке " + encoding + " (байт " +
                             std::to_string(bytes.size() - inLeft + 1) + ")");
    out.resize(outUsed);
    return out;
}

namespace {

// A cell's text as it is read: a piece of the file's text as long as it is
// one, else (a doubled quote, text after a closing quote) a string of its own.
class CellText {
public:
    bool empty() const { return own_ ? text_.empty() : begin_ == end_; }
    void Add(std::string_view all, std::size_t begin, std::size_t end) {
        if (!own_ && (begin_ == end_ || begin == end_)) {
            if (begin_ == end_) begin_ = begin;
            end_ = end;
            return;
        }
        if (!own_) text_.assign(all.substr(begin_, end_ - begin_)), own_ = true;
        text_.append(all.substr(begin, end - begin));
    }
    // The text, kept by `sheet` where it is its own; empty again after.
    std::string_view Take(std::string_view all, Sheet& sheet) {
        const std::string_view text = own_ ? sheet.Keep(std::move(text_)) : all.substr(begin_, end_ - begin_);
        text_.clear();
        own_ = false;
        begin_ = end_ = 0;
        return text;
    }

private:
    std::size_t begin_ = 0, end_ = 0;
    bool own_ = false;
    std::string text_;
};

}  // namespace

Sheet ParseCsv(std::string bytes, const std::string& name) {
    Sheet sheet;
    std::string_view text = bytes;  // the text in UTF-8
    bool converted = false;
    std::string encoding;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
        encoding = "UTF-8 с BOM";
    } else if (text.substr(0, 2) == "\xFF\xFE" || text.substr(0, 2) == "\xFE\xFF") {
        std::string utf8 = ToUtf8(text, "UTF-16", name);
        if (utf8.rfind("\xEF\xBB\xBF", 0) == 0) utf8.erase(0, 3);
        text = sheet.Keep(std::move(utf8));
        converted = true;
        encoding = "UTF-16";
    } else if (ValidUtf8(text)) {
        encoding = "UTF-8";
    } else {
        text = sheet.Keep(ToUtf8(text, "CP1251", name));
        converted = true;
        encoding = "Windows-1251";
    }
    if (!converted) {
        // The file's own bytes are the text: kept, the cells refer to them.
        const std::size_t skipped = static_cast<std::size_t>(text.data() - bytes.data());
        text = sheet.Keep(std::move(bytes)).substr(skipped);
    }
    const char separator = DetectSeparator(text);
    sheet.everyCellWritten = true;
    sheet.format = "CSV, " + encoding + ", разделитель " + SeparatorName(separator);

    int line = 1;  // the physical line the reader is on
    Line record{1, {}};
    CellText cell;
    bool quoted = false, wasQuoted = false;
    int quoteLine = 0;
    std::size_t width = 0;  // cells of the line before: room made for the next
    auto endCell = [&] {
        record.cells.push_back({cell.Take(text, sheet), false});
        wasQuoted = false;
    };
    auto endRecord = [&] {
        endCell();
        bool empty = true;
        for (const Cell& c : record.cells) empty = empty && c.text.empty();
        width = record.cells.size();
        if (!empty) sheet.lines.push_back(std::move(record));
        record = Line{line, {}};
        record.cells.reserve(width);
    };
    // The bytes that end a run of a cell's text outside quotes: the
    // separator and line breaks.
    std::array<bool, 256> ends{};
    ends[static_cast<unsigned char>(separator)] = ends['\r'] = ends['\n'] = true;
    const std::size_t size = text.size();
    std::size_t breaks = 0;
    for (const char* at = text.data(); (at = static_cast<const char*>(std::memchr(at, '\n', text.data() + size - at)));
         ++at)
        ++breaks;
    sheet.lines.reserve(breaks + 1);
    for (std::size_t i = 0; i < size;) {
        const char c = text[i];
        if (quoted) {
            const std::size_t quote = std::min(text.find('"', i), size);
            for (std::size_t k = i; k < quote; ++k)
                if (text[k] == '\n' || (text[k] == '\r' && (k + 1 >= size || text[k + 1] != '\n'))) ++line;
            cell.Add(text, i, quote);
            if (quote == size) break;
            if (quote + 1 < size && text[quote + 1] == '"') {
                cell.Add(text, quote, quote + 1);
                i = quote + 2;
            } else {
                quoted = false;
                i = quote + 1;
            }
        } else if (c == '"' && cell.empty() && !wasQuoted) {
            quoted = wasQuoted = true;
            quoteLine = line;
            ++i;
        } else if (c == separator) {
            endCell();
            ++i;
        } else if (c == '\r' || c == '\n') {
            i += c == '\r' && i + 1 < size && text[i + 1] == '\n' ? 2 : 1;
            ++line;
            endRecord();
        } else {
            // A quote inside an unquoted cell stays as written.
            std::size_t end = i + 1;
            while (end < size && !ends[static_cast<unsigned char>(text[end])]) ++end;
            cell.Add(text, i, end);
            i = end;
        }
    }
    if (quoted)
        throw EPriceListFile("Файл «" + name + "», строка " + std::to_string(quoteLine) +
                             ": кавычка не закрыта до конца файла");
    if (!cell.empty() || !record.cells.empty()) endRecord();
    return sheet;
}

}  // namespace pricelists
