/*
 * Reads a price list file and decides by its content which reader gets it. The bytes are gathered
 * chunk by chunk, and once they open like a zip the path goes to ReadXlsx. Otherwise the whole
 * text goes to ParseCsv, after the cases that cannot be CSV are turned away.
 */
#include "pricelists/sheet.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "pricelists/csv_reader.h"
#include "pricelists/xlsx_reader.h"
#include "rtl/files.h"
#include "rtl/syserror.h"

namespace pricelists {

namespace {

std::string Extension(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    // A dot in a folder's name is no extension: "/lists.v2/spring" gives an empty string.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = path.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

}  // namespace

Sheet ReadSheet(const std::string& path, const std::string& sheet) {
    rtl::UniqueFd fd;
    try {
        fd = rtl::OpenRegularFile(path);
    } catch (const rtl::EFileOpenError& e) {
        throw EPriceListFile(e.Message());
    }
    std::string bytes;
    struct stat status {};
    if (::fstat(fd.Get(), &status) == 0 && status.st_size > 0) bytes.reserve(static_cast<std::size_t>(status.st_size));
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw EPriceListFile("Файл «" + path + "» не читается: " + rtl::SystemErrorText(errno));
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
        // The zip reader opens the file itself; its first bytes are enough here.
        if (LooksLikeZip(bytes)) return ReadXlsx(path, sheet);
    }
    if (bytes.rfind("\xD0\xCF\x11\xE0", 0) == 0)
        throw EPriceListFile("Файл «" + path + "» — книга старого формата Excel (XLS): сохраните её как XLSX или CSV");
    // Reached only when the content is not a zip; without this test a file misnamed as a workbook
    // would be parsed as CSV.
    const std::string ext = Extension(path);
    if (ext == "xlsx" || ext == "xlsm")
        throw EPriceListFile("Файл «" + path + "» назван как книга XLSX, но это не zip-архив");
    if (!sheet.empty()) throw EPriceListFile("Файл «" + path + "» — CSV, в нём нет листов (--sheet только для XLSX)");
    return ParseCsv(std::move(bytes), path);
}

}  // namespace pricelists
