/*
 * Fills a table of function pointers from the client library at run time. LoadLibpq opens the
 * library and looks up each listed function, so a table it returns has no null pointer; Pq() keeps
 * one for the whole process.
 */
#include "ado/pg/libpq.h"

#include <dlfcn.h>

#include <mutex>
#include <optional>

#include "ado/dataset/db.h"

namespace ado::pg {

namespace {

// The library's file name: libpq's ABI has kept major version 5 since 2004.
constexpr const char* kLibpq = "libpq.so.5";

// dlerror() gives null when no error is pending, and a std::string must not be built from null.
std::string DlError() {
    const char* error = dlerror();
    return error ? error : "";
}

}  // namespace

Libpq LoadLibpq(const std::string& soname) {
    dlerror();
    // Kept open for the life of the process: connections live until exit.
    void* library = dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library)
        throw EDatabaseError("Не удалось загрузить библиотеку клиента PostgreSQL «" + soname + "»: " + DlError() +
                             ". Для работы с сервером базы данных установите пакет libpq5");
    Libpq api;
// For PQexec this stores dlsym(library, "PQexec") in api.PQexec, cast to the type the header
// declares. The error text is copied before dlclose, which may replace it.
#define TORVINKA_LIBPQ_RESOLVE(name)                                                                            \
    api.name = reinterpret_cast<decltype(api.name)>(dlsym(library, #name));                                    \
    if (!api.name) {                                                                                            \
        const std::string error = DlError();                                                                    \
        dlclose(library);                                                                                       \
        throw EDatabaseError("В библиотеке клиента PostgreSQL «" + soname + "» нет функции " #name ": " + error + \
                             ". Установите пакет libpq5 версии 12 или новее");                                  \
    }
    TORVINKA_LIBPQ_FUNCTIONS(TORVINKA_LIBPQ_RESOLVE)
#undef TORVINKA_LIBPQ_RESOLVE
    return api;
}

const Libpq& Pq() {
    static std::mutex mutex;
    static std::optional<Libpq> loaded;
    const std::lock_guard lock(mutex);
    // A throw leaves `loaded` empty, hence the retry on the next call. Once set it is not assigned
    // again, so the reference outlives the lock.
    if (!loaded) loaded = LoadLibpq(kLibpq);
    return *loaded;
}

}  // namespace ado::pg
