// The program's entry: initialise the application, enter the catalogue folder
// when one is set, create the three windows in their fixed order, run the event
// loop. What escapes all of it is shown by the exception display; the exit code
// is always 0. --help and --version answer on standard output, without windows.

#include "ado/providers.h"
#include "app/startup.h"
#include "catalogue/Unit2.h"
#include "entry/Unit3.h"
#include "signin/Unit1.h"
#include "cli/command_line.h"
#include "vcl/forms.h"

namespace {

constexpr const char* kUsage =
    "Использование: torvinka [--help | --version]\n"
    "Каталог магазина компьютерных комплектующих «Торвинка 1.0».\n"
    "Программа открывает базу данных варбан.mdb и папку photo в рабочей папке\n"
    "или в папке, заданной настройкой catalogue_folder в файле torvinka.conf\n"
    "(~/.config/torvinka/torvinka.conf у пользователя, /etc/xdg/torvinka/torvinka.conf\n"
    "для всех пользователей машины).\n"
    "  --help     показать эту справку\n"
    "  --version  показать версию\n";

}  // namespace

int main(int argc, char** argv) {
    if (cli::AnswerHelpOrVersion(argc, argv, "torvinka", kUsage)) return 0;
    try {
        try {
            ado::RegisterProviders();
            vcl::Application->Initialize();
            // Before any window: the catalogue window opens the database at creation.
            app::EnterCatalogueFolder();
            vcl::Application->CreateForm(Form1);
            vcl::Application->CreateForm(Form2);
            vcl::Application->CreateForm(Form3);
            vcl::Application->Run();
        } catch (...) {
            // Out of memory and other standard exceptions in Russian, a foreign
            // object as an empty message (vcl::DisplayedException).
            vcl::Application->ShowException(vcl::DisplayedException(std::current_exception()));
        }
    } catch (...) {
        // The display itself failed (no toolkit); nothing is left to show it with.
    }
    delete vcl::Application;
    return 0;
}
