/*
 * Fills tables of function pointers from shared libraries opened at run time. Each accessor keeps
 * its table in a function-local static, filled by the Load overload for that type, which opens the
 * library and resolves the names one by one. A library that won't open or lacks a name ends in an
 * exception, so no caller sees a half-filled table.
 */
#include "pricelists/libraries.h"

#include <dlfcn.h>

#include "pricelists/sheet.h"

namespace pricelists {

namespace {

struct Library {
    const char* soname;
    const char* package;
    // Completes "которая …" in Open's message, so it must start with a verb.
    const char* does;  // "читает книги XLSX"
};

// The ABI versions Debian 12 ships (the -dev packages' own symlinks name them).
constexpr Library kLibzip{"libzip.so.4", "libzip4", "читает книги XLSX"};
constexpr Library kLibxml2{"libxml2.so.2", "libxml2", "читает XML книг XLSX"};
constexpr Library kLibxlsxwriter{"libxlsxwriter.so.4", "libxlsxwriter4", "пишет книги XLSX"};

// Reading the error also clears it, so call this once per failure.
std::string DlError() {
    const char* error = dlerror();
    return error ? error : "";
}

void* Open(const Library& library, const std::string& soname) {
    // Drops any error left by an earlier call, so that DlError reports this dlopen.
    dlerror();
    void* handle = dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        throw EPriceListFile("Не удалось загрузить библиотеку «" + soname + "», которая " + library.does + ": " +
                             DlError() + ". Установите пакет " + library.package);
    return handle;
}

[[noreturn]] void Missing(const Library& library, const std::string& soname, void* handle, const char* name) {
    // Copied before dlclose, which may overwrite the loader's message.
    const std::string error = DlError();
    dlclose(handle);
    throw EPriceListFile("В библиотеке «" + soname + "» нет функции " + name + ": " + error + ". Установите пакет " +
                         library.package);
}

// Expects api, library, soname and handle in the enclosing function. For xmlFree, dlsym gives the
// variable's address, so callers dereference it first.
#define TORVINKA_LIBRARY_RESOLVE(name)                                                   \
    api.name = reinterpret_cast<decltype(api.name)>(dlsym(handle, #name));              \
    if (!api.name) Missing(library, soname, handle, #name);

// The empty api argument picks the overload. On success the handle is never closed, since the
// pointers lead into the library.
Libzip Load(const Library& library, const std::string& soname, Libzip api) {
    void* handle = Open(library, soname);
    TORVINKA_LIBZIP_FUNCTIONS(TORVINKA_LIBRARY_RESOLVE)
    return api;
}

Libxml2 Load(const Library& library, const std::string& soname, Libxml2 api) {
    void* handle = Open(library, soname);
    TORVINKA_LIBXML2_FUNCTIONS(TORVINKA_LIBRARY_RESOLVE)
    return api;
}

Libxlsxwriter Load(const Library& library, const std::string& soname, Libxlsxwriter api) {
    void* handle = Open(library, soname);
    TORVINKA_XLSXWRITER_FUNCTIONS(TORVINKA_LIBRARY_RESOLVE)
    return api;
}

#undef TORVINKA_LIBRARY_RESOLVE

}  // namespace

Libzip LoadLibzip(const std::string& soname) { return Load(kLibzip, soname, Libzip{}); }

// A static's initialisation that throws is tried again at the next call.
const Libzip& Zip() {
    static const Libzip api = Load(kLibzip, kLibzip.soname, Libzip{});
    return api;
}

const Libxml2& Xml() {
    static const Libxml2 api = Load(kLibxml2, kLibxml2.soname, Libxml2{});
    return api;
}

const Libxlsxwriter& Xlsx() {
    static const Libxlsxwriter api = Load(kLibxlsxwriter, kLibxlsxwriter.soname, Libxlsxwriter{});
    return api;
}

}  // namespace pricelists
