// torvinka-snapshot [--dark] OUTDIR: starts the program's three windows as the
// program does, in the current working directory (so the catalogue opens the
// database found there), and draws each into OUTDIR/Form1.png, Form2.png,
// Form3.png without a screen. "Form3" is drawn with the caption the catalogue
// gives it. --dark draws them under a dark desktop palette; QT_SCALE_FACTOR=2
// draws them at twice the resolution.

#include <iostream>

#include "ado/providers.h"
#include "catalogue/Unit2.h"
#include "entry/Unit3.h"
#include "signin/Unit1.h"
#include "vcl/dialogs.h"
#include "vcl/forms.h"
#include "vcl/snapshot.h"
#include "cli/command_line.h"

namespace {

constexpr const char* kUsage =
    "Использование: torvinka-snapshot [--dark] ПАПКА\n"
    "Открывает три окна программы без экрана, как программа в текущей рабочей папке,\n"
    "и рисует их в ПАПКА/Form1.png, Form2.png и Form3.png.\n"
    "  --dark     тёмная палитра рабочего стола\n"
    "  --help     показать эту справку\n"
    "  --version  показать версию\n";

}  // namespace

int main(int argc, char** argv) {
    const cli::Command command{"torvinka-snapshot", kUsage};
    const cli::Parsed parsed = cli::Parse(argc, argv, command, {{"dark"}});
    if (parsed.exitStatus) return *parsed.exitStatus;
    if (parsed.arguments.operands.size() != 1)
        return cli::UsageError(command, parsed.arguments.operands.empty() ? "не указана ПАПКА" : "указано больше одной ПАПКИ");
    const bool dark = parsed.arguments.Has("dark");
    const std::string dir = parsed.arguments.operands[0];
    // Messages raised while the windows are created are reported, not shown.
    vcl::SetMessageBoxHook([](const vcl::MessageBoxRequest& r) {
        std::cerr << "Сообщение: " << r.text << '\n';
        return vcl::TModalResult::mrOk;
    });
    try {
        ado::RegisterProviders();
        vcl::Application->Initialize();
        if (dark) vcl::UseDarkPalette();
        vcl::Application->CreateForm(Form1);
        vcl::Application->CreateForm(Form2);
        vcl::Application->CreateForm(Form3);
        Form1->Show();  // activation puts it in its initial state
        vcl::SnapshotForm(*Form1, dir + "/Form1.png");
        Form2->Show();
        vcl::SnapshotForm(*Form2, dir + "/Form2.png");
        Form3->SetCaption("Добавление записи");
        vcl::SnapshotForm(*Form3, dir + "/Form3.png");
    } catch (const rtl::Exception& e) {
        std::cerr << e.Message() << '\n';
        return 1;
    }
    delete vcl::Application;
    return 0;
}
