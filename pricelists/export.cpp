/*
 * Writes a list of catalogue products to a CSV or XLSX file, so that the target is replaced only
 * by a finished file. WriteCsv and WriteXlsx pass ReplaceFile a callback that fills a temporary
 * file; ReplaceFile then flushes it and renames it over the target. If the callback throws, or a
 * signal in kSignals arrives, the temporary file is removed and the old target stays. The
 * temporary's name is held in one global buffer, so only one ReplaceFile may run at a time in the
 * process. Both formats read prices and quantities through StoredAmount.
 */
#include "pricelists/export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>

#include "pricelists/amounts.h"
#include "pricelists/libraries.h"
#include "rtl/syserror.h"

namespace pricelists {

namespace fs = std::filesystem;

namespace {

// The temporary file being written, for the signal handler to remove: a
// fixed buffer, since a handler may touch nothing that allocates.
char gTemporary[4096];
// Raised only once gTemporary holds the whole name, and lowered when the handlers are put back.
volatile std::sig_atomic_t gHaveTemporary = 0;

// Uses only calls allowed in a signal handler. Restoring the default action and raising the signal
// again lets the process end by that signal, so its parent sees the true cause.
extern "C" void RemoveTemporaryAndDie(int signal) {
    if (gHaveTemporary) ::unlink(gTemporary);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Callers build `why` from errno in the argument itself, before anything here can change it.
[[noreturn]] void FailWriting(const fs::path& target, const std::string& why) {
    throw EPriceListFile("Не удалось записать файл «" + target.string() + "»: " + why);
}

// Quotes a cell only when it holds the separator, a quote or a line break, or has a space or tab
// at an edge. A quote inside is doubled: 5" pipe becomes "5"" pipe". A comma needs no quoting, as
// the separator is a semicolon.
void AppendCell(std::string_view text, std::string& out) {
    const bool quote = text.find_first_of(";\"\r\n") != std::string_view::npos ||
                       (!text.empty() && (text.front() == ' ' || text.back() == ' ' || text.front() == '\t' ||
                                          text.back() == '\t'));
    if (!quote) {
        out += text;
        return;
    }
    out += '"';
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

// A currency scaled to 159999900 comes out as 15999,99. A value StoredAmount cannot read keeps its
// own text here, whereas WriteXlsx leaves its cell blank.
std::string AmountText(const rtl::Variant& value) {
    const auto amount = StoredAmount(value);
    return amount ? FormatAmount(*amount) : value.ToString();
}

}  // namespace

std::optional<Format> FormatNamed(std::string_view name) {
    std::string folded(name);
    // The cast to unsigned char matters: tolower is undefined for the negative values a plain char
    // may hold.
    for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (folded == "csv") return Format::Csv;
    if (folded == "xlsx") return Format::Xlsx;
    if (folded == "pdf") return Format::Pdf;
    return std::nullopt;
}

Format FormatOfFile(const fs::path& file) {
    const std::string extension = file.extension().string();
    // The extension comes with its dot, so .XLSX is looked up as XLSX. The empty case is kept
    // apart because substr(1) on an empty string throws.
    if (const auto format = FormatNamed(extension.empty() ? extension : extension.substr(1))) return *format;
    throw EPriceListFile("По имени файла «" + file.string() +
                         "» формат прайс-листа не определить: дайте файлу расширение .csv, .xlsx или .pdf");
}

// Appends to `out`, so the byte order mark opens the file only if `out` comes in empty. The cells
// of a row must keep the order of kExportColumns.
void AppendCsv(const std::vector<Listed>& list, std::string& out) {
    out += "\xEF\xBB\xBF";
    for (std::size_t i = 0; i < std::size(kExportColumns); ++i) out += (i ? ";" : "") + std::string(kExportColumns[i]);
    out += "\r\n";
    for (const Listed& l : list) {
        AppendCell(l.category->listText, out);
        out += ';';
        AppendCell(l.product.name, out);
        out += ';';
        out += AmountText(l.product.price);
        out += ';';
        out += AmountText(l.product.quantity);
        out += ';';
        // A description that is not text leaves the last cell empty; its separator is already
        // written, so the row keeps its width.
        if (l.product.description.IsText()) AppendCell(l.product.description.AsText(), out);
        out += "\r\n";
    }
}

void ReplaceFile(const fs::path& target, const std::function<void(const fs::path&)>& write) {
    // The temporary file goes beside the target because rename cannot cross file systems. A bare
    // file name has no parent path, hence the dot.
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    // At most 4095 characters fit, which leaves room for the terminating zero copied below.
    if (pattern.size() >= sizeof gTemporary) FailWriting(target, "слишком длинный путь");
    // mkostemp replaces the X's in `pattern` itself, so from here on it names the real file:
    // .price.csv.XXXXXX might become .price.csv.a1B2c3.
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) FailWriting(target, rtl::SystemErrorText(errno));
    // Readable as a file the user saved: 0666 less the umask, not mkstemp's 0600.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    ::close(fd);

    std::memcpy(gTemporary, pattern.c_str(), pattern.size() + 1);
    gHaveTemporary = 1;
    struct sigaction handler {}, old[std::size(kSignals)];
    handler.sa_handler = RemoveTemporaryAndDie;
    sigemptyset(&handler.sa_mask);
    for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &handler, &old[i]);
    // Runs only after the temporary file has been renamed or unlinked, so a signal before that
    // still finds the handler in place.
    auto restore = [&] {
        for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &old[i], nullptr);
        gHaveTemporary = 0;
    };
    const fs::path temporary(pattern);
    try {
        // The callback opens the file by path and must have closed it on return, since what it
        // still buffers would miss the flush below.
        write(temporary);
        const int written = ::open(pattern.c_str(), O_RDONLY | O_CLOEXEC);
        if (written < 0 || ::fsync(written) != 0) {
            // Saved first, because close may overwrite errno.
            const int e = errno;
            if (written >= 0) ::close(written);
            FailWriting(target, rtl::SystemErrorText(e));
        }
        ::close(written);
        // Comes after fsync, so that a crash cannot leave the target's name on data that never
        // reached the disk.
        if (::rename(pattern.c_str(), target.c_str()) != 0) FailWriting(target, rtl::SystemErrorText(errno));
    } catch (...) {
        ::unlink(pattern.c_str());
        restore();
        throw;
    }
    restore();
    // Flushing the folder makes the rename itself last through a crash. A failure is ignored, as
    // the new file is already in place.
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

void WriteCsv(const std::vector<Listed>& list, const fs::path& target) {
    std::string text;
    text.reserve(list.size() * 96 + 64);
    AppendCsv(list, text);
    ReplaceFile(target, [&](const fs::path& temporary) {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        // Closed before the test, because buffered bytes may fail to be written only now.
        out.close();
        if (!out) FailWriting(target, "ошибка записи (нет места на диске?)");
    });
}

void WriteXlsx(const std::vector<Listed>& list, const fs::path& target) {
    try {
        // Called ahead of ReplaceFile so that a library that cannot be had is reported against the
        // target before any temporary file exists.
        Xlsx();
    } catch (const EPriceListFile& e) {
        FailWriting(target, e.Message());
    }
    ReplaceFile(target, [&](const fs::path& temporary) {
        const std::string folder = temporary.parent_path().string();
        lxw_workbook_options options{};
        // Rows go to disk as they are written: a large catalogue does not
        // have to fit in memory twice. Strings are then written inline.
        options.constant_memory = LXW_TRUE;
        // Puts the library's own temporary files in the target's folder too. The option keeps only
        // a pointer, so `folder` must live until the book is closed.
        options.tmpdir = const_cast<char*>(folder.c_str());
        lxw_workbook* book = Xlsx().workbook_new_opt(temporary.c_str(), &options);
        if (!book) FailWriting(target, "библиотека libxlsxwriter не создала книгу");
        lxw_worksheet* sheet = Xlsx().workbook_add_worksheet(book, "Прайс-лист");
        lxw_format* bold = Xlsx().workbook_add_format(book);
        Xlsx().format_set_bold(bold);
        Xlsx().format_set_bottom(bold, LXW_BORDER_THIN);
        lxw_format* money = Xlsx().workbook_add_format(book);
        // The cell stays a number and the sign is only display: 15999.99 shows as 15,999.99 ₽,
        // with the separators of the reader's locale.
        Xlsx().format_set_num_format(money, "#,##0.00\\ \"₽\"");
        lxw_format* whole = Xlsx().workbook_add_format(book);
        Xlsx().format_set_num_format(whole, "#,##0");
        lxw_format* wrap = Xlsx().workbook_add_format(book);
        Xlsx().format_set_text_wrap(wrap);
        const double widths[] = {20, 50, 14, 12, 60};
        for (lxw_col_t c = 0; c < 5; ++c) Xlsx().worksheet_set_column(sheet, c, c, widths[c], c == 4 ? wrap : nullptr);
        for (lxw_col_t c = 0; c < 5; ++c) Xlsx().worksheet_write_string(sheet, 0, c, kExportColumns[c], bold);
        Xlsx().worksheet_freeze_panes(sheet, 1, 0);

        lxw_error failure = LXW_NO_ERROR;
        // Row 0 is the header. With constant_memory a row is flushed once a later one is begun, so
        // rows must be written in rising order.
        lxw_row_t row = 1;
        // Closes the book before throwing, since that is what frees it, and names the product
        // whose cell failed. ReplaceFile then removes the temporary file.
        auto check = [&](lxw_error e, const Listed& l) {
            if (e != LXW_NO_ERROR && failure == LXW_NO_ERROR) {
                failure = e;
                Xlsx().workbook_close(book);
                FailWriting(target, "товар «" + l.product.name + "» (" + std::string(l.category->listText) +
                                        "): " + Xlsx().lxw_strerror(e));
            }
        };
        for (const Listed& l : list) {
            if (row > LXW_ROW_MAX - 1) FailWriting(target, "товаров больше, чем строк в листе XLSX");
            check(Xlsx().worksheet_write_string(sheet, row, 0, std::string(l.category->listText).c_str(), nullptr), l);
            check(Xlsx().worksheet_write_string(sheet, row, 1, l.product.name.c_str(), nullptr), l);
            // Scaled 159999900 is written as 15999.99. No amount means no cell, so an unknown
            // price does not turn into zero.
            if (const auto price = StoredAmount(l.product.price))
                check(Xlsx().worksheet_write_number(sheet, row, 2, static_cast<double>(price->scaled) / 10000.0, money), l);
            if (const auto quantity = StoredAmount(l.product.quantity))
                check(Xlsx().worksheet_write_number(sheet, row, 3, static_cast<double>(quantity->scaled) / 10000.0, whole), l);
            if (l.product.description.IsText())
                check(Xlsx().worksheet_write_string(sheet, row, 4, std::string(l.product.description.AsText()).c_str(), wrap), l);
            ++row;
        }
        // The workbook is put together here, so errors such as a full disk may first show now. It
        // has to finish before ReplaceFile flushes and renames the file.
        const lxw_error closed = Xlsx().workbook_close(book);
        if (closed != LXW_NO_ERROR) FailWriting(target, Xlsx().lxw_strerror(closed));
    });
}

}  // namespace pricelists
