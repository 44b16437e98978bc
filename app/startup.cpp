#include "app/startup.h"

#include <system_error>

#include "ado/providers.h"
#include "catalogue/Unit2.h"
#include "entry/Unit3.h"
#include "rtl/syserror.h"
#include "rtl/sysutils.h"
#include "settings/settings.h"
#include "signin/Unit1.h"
#include "vcl/forms.h"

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

int Run() {
    try {
        try {
            ado::RegisterProviders();
            vcl::Application->Initialize();
            // Before any window: the catalogue window opens the database at creation.
            EnterCatalogueFolder();
            // Its first photo checked on a thread while the windows are made.
            TForm2::ReadFirstPhotoAhead();
            vcl::Application->CreateForm(Form1);
            vcl::Application->CreateForm(Form2);
            vcl::Application->CreateForm(Form3);
            vcl::Application->Run();
            return 0;
        } catch (...) {
            // Out of memory and other standard exceptions in Russian, a foreign
            // object as an empty message (vcl::DisplayedException).
            vcl::Application->ShowException(vcl::DisplayedException(std::current_exception()));
        }
    } catch (...) {
        // The display itself failed (no toolkit); nothing is left to show it with.
    }
    return 1;
}

}  // namespace app
