#include "app/startup.h"

#include <system_error>

#include "rtl/syserror.h"
#include "rtl/sysutils.h"
#include "settings/settings.h"

namespace app {

namespace fs = std::filesystem;

void EnterCatalogueFolder(const std::vector<fs::path>& files) {
    const auto folder = settings::FindSetting(files, kCatalogueFolderKey);
    if (!folder || folder->value.empty()) return;
    std::error_code ec;
    fs::current_path(fs::path(folder->value), ec);
    if (ec)
        throw rtl::Exception("Не удалось открыть папку каталога «" + folder->value + "» (настройка " +
                             kCatalogueFolderKey + " в файле «" + folder->file.string() +
                             "»): " + rtl::SystemErrorText(ec));
}

void EnterCatalogueFolder() { EnterCatalogueFolder(settings::ConfigurationFiles()); }

}  // namespace app
