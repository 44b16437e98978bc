#include "vcl/opendialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <algorithm>

#include "vcl/forms.h"
#include "vcl/qt/twin.h"

namespace vcl {

namespace {

OpenDialogHook& Hook() {
    static OpenDialogHook hook;
    return hook;
}

// Hands activation to the dialog while it lives and back when it goes, however
// it is left.
class ForeignWindow {
public:
    ForeignWindow() {
        if (Application) Application->BeginForeignWindow();
    }
    ~ForeignWindow() {
        if (Application) Application->EndForeignWindow();
    }
    ForeignWindow(const ForeignWindow&) = delete;
    ForeignWindow& operator=(const ForeignWindow&) = delete;
};

std::optional<std::string> ShowFileDialog(const OpenDialogRequest& request) {
    QWidget* parent = Application && Application->ActiveForm() ? Application->ActiveForm()->twin().widget.data() : nullptr;
    QFileDialog dialog(parent, Q(request.title), Q(request.initialDir));
    // The toolkit's own dialog: the same on every desktop, and its texts come
    // from the Russian translation the application loaded.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setWindowModality(Qt::ApplicationModal);
    QStringList filters;
    for (const auto& filter : request.nameFilters) filters << Q(filter);
    if (!filters.isEmpty()) dialog.setNameFilters(filters);
    if (!request.fileName.empty()) dialog.selectFile(Q(request.fileName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return U(dialog.selectedFiles().first());
}

}  // namespace

std::vector<std::string> FilterToNameFilters(const std::string& filter) {
    std::vector<std::string> parts;
    for (std::size_t start = 0; start <= filter.size();) {
        const std::size_t bar = std::min(filter.find('|', start), filter.size());
        parts.push_back(filter.substr(start, bar - start));
        start = bar + 1;
    }
    std::vector<std::string> nameFilters;
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
        std::string masks = parts[i + 1];
        std::replace(masks.begin(), masks.end(), ';', ' ');
        if (masks.find_first_not_of(' ') == std::string::npos) continue;
        nameFilters.push_back(parts[i] + " (" + masks + ")");
    }
    return nameFilters;
}

void SetOpenDialogHook(OpenDialogHook hook) { Hook() = std::move(hook); }

TOpenDialog::TOpenDialog(rtl::TComponent* owner) : TComponent(owner) {}

bool TOpenDialog::Execute() {
    const OpenDialogRequest request{title_, initialDir_, fileName_, FilterToNameFilters(filter_)};
    std::optional<std::string> chosen;
    {
        ForeignWindow shown;
        chosen = Hook() ? Hook()(request) : ShowFileDialog(request);
    }
    if (!chosen) return false;
    fileName_ = U(QFileInfo(Q(*chosen)).absoluteFilePath());
    return true;
}

bool TOpenDialog::ReadProperty(const std::string& name, const rtl::LayoutValue& value, rtl::LayoutReader& reader) {
    const std::string& n = Name();
    if (name == "Filter") filter_ = rtl::LayoutString(value, reader, n, name);
    else if (name == "Title") title_ = rtl::LayoutString(value, reader, n, name);
    else if (name == "InitialDir") initialDir_ = rtl::LayoutString(value, reader, n, name);
    else if (name == "FileName") fileName_ = rtl::LayoutString(value, reader, n, name);
    else return TComponent::ReadProperty(name, value, reader);
    return true;
}

}  // namespace vcl
