/*
 * Runs the open and save file dialogs. Execute copies the component's properties into a request,
 * with the filter string split by FilterToNameFilters, and passes it to the installed hook or,
 * without one, to ShowFileDialog. Either gives back a path or nothing and may change the request's
 * choice index on the way. The component takes over path and index only after a file was chosen,
 * so a cancelled dialog leaves both as they were. The hook is one process-wide value, read at each
 * Execute.
 */
#include "vcl/opendialog.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QIdentityProxyModel>
#include <QLabel>
#include <QLocale>
#include <algorithm>

#include "vcl/forms.h"
#include "vcl/qt/foreign_window.h"
#include "vcl/qt/layoutlists.h"
#include "vcl/qt/twin.h"

namespace vcl {

namespace {

OpenDialogHook& Hook() {
    static OpenDialogHook hook;
    return hook;
}

// The toolkit's file model writes sizes in the C locale's IEC units ("KiB")
// and dates by the system locale, which LANG decides; folders' type comes
// untranslated. This proxy shows the three columns the Russian way: "19,5 КБ",
// "21.12.2026 14:05", "Папка". Files' types come Russian from the system's type
// database (shared-mime-info) under the default locale.
class RussianFileColumns : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override {
        // Other roles, such as icons and alignment, pass through untouched; only the shown text is
        // replaced.
        if (role != Qt::DisplayRole || !index.isValid()) return QIdentityProxyModel::data(index, role);
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (!files) return QIdentityProxyModel::data(index, role);
        // The file model's own methods accept only its own indexes, not the proxy's.
        const QModelIndex source = mapToSource(index);
        const QLocale russian(QLocale::Russian, QLocale::Russia);
        switch (index.column()) {
            case 1: return files->isDir(source) ? QString() : SizeText(files->size(source), russian);
            case 2:
                if (files->isDir(source)) return QStringLiteral("Папка");
                break;
            case 3: return russian.toString(files->lastModified(source), QStringLiteral("dd.MM.yyyy HH:mm"));
            default: break;
        }
        return QIdentityProxyModel::data(index, role);
    }

    static QString SizeText(qint64 bytes, const QLocale& locale) {
        static const char* const kUnits[] = {"КБ", "МБ", "ГБ", "ТБ"};
        if (bytes < 1024) return locale.toString(bytes) + QStringLiteral(" байт");
        double value = static_cast<double>(bytes);
        // Starts one before the table: sizes under 1024 have already returned, so the loop runs at
        // least once and the index is valid. 1536 bytes become 1.5 with unit 0, "1,5 КБ". The
        // limit of 3 keeps still larger values in the last unit.
        int unit = -1;
        while (value >= 1024 && unit < 3) value /= 1024, ++unit;
        return locale.toString(value, 'f', value < 10 ? 1 : 0) + ' ' + QString::fromUtf8(kUnits[unit]);
    }
};

// The extension of a name filter's first mask: "Таблица (*.xlsx *.xls)" gives
// "xlsx"; "" for "*" or "*.*".
QString FirstExtension(const QString& nameFilter) {
    // The last parenthesis is taken, since the description may hold its own: "Отчёт (старый)
    // (*.xls)" gives "xls". Without one, the whole text is read as masks.
    const qsizetype open = nameFilter.lastIndexOf('(');
    const QString masks = open < 0 ? nameFilter : nameFilter.mid(open + 1).chopped(nameFilter.endsWith(')') ? 1 : 0);
    const QString first = masks.section(' ', 0, 0, QString::SectionSkipEmpty);
    const QString extension = first.startsWith(QStringLiteral("*.")) ? first.mid(2) : QString();
    return extension.contains('*') || extension.contains('?') ? QString() : extension;
}

// The request's choice as a row of its own below the dialog's fields: the
// toolkit's own dialog lays them out on a grid.
void AddChoice(QFileDialog& dialog, TDialogChoice& choice) {
    if (choice.items.empty()) return;
    auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
    if (!grid) return;
    auto* label = new QLabel(Q(choice.caption), &dialog);
    auto* list = new QComboBox(&dialog);
    list->setObjectName(QStringLiteral("DialogChoice"));
    for (const std::string& item : choice.items) list->addItem(Q(item));
    // The early return for an empty list keeps the upper bound from falling below zero, which
    // std::clamp does not allow.
    list->setCurrentIndex(std::clamp(choice.index, 0, static_cast<int>(choice.items.size()) - 1));
    label->setBuddy(list);
    // Read once, before the label goes in: adding it makes the grid a row taller, and the list
    // would land below its label.
    const int row = grid->rowCount();
    grid->addWidget(label, row, 0);
    grid->addWidget(list, row, 1, 1, grid->columnCount() - 1);
    // Holds a reference, so the choice must outlive the dialog. Connected after the starting index
    // is set, which is why that index is stored separately below: 7 with three items is written
    // back as 2.
    QObject::connect(list, &QComboBox::currentIndexChanged, &dialog, [&choice](int index) { choice.index = index; });
    choice.index = list->currentIndex();
}

std::optional<std::string> ShowFileDialog(OpenDialogRequest& request) {
    QWidget* parent = Application && Application->ActiveForm() ? Application->ActiveForm()->twin().widget.data() : nullptr;
    QFileDialog dialog(parent, Q(request.title), Q(request.initialDir));
    // The toolkit's own dialog: the same on every desktop, and its texts come
    // from the Russian translation the application loaded.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // Has to follow DontUseNativeDialog, as a native dialog ignores proxy models. The dialog owns
    // the proxy.
    dialog.setProxyModel(new RussianFileColumns(&dialog));
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setWindowModality(Qt::ApplicationModal);
    QStringList filters;
    for (const auto& filter : request.nameFilters) filters << Q(filter);
    if (!filters.isEmpty()) dialog.setNameFilters(filters);
    if (request.save && !filters.isEmpty()) {
        // A name typed without an extension takes the chosen filter's.
        dialog.setDefaultSuffix(FirstExtension(filters.first()));
        // The signal comes only when the user picks another filter, so the first filter's suffix
        // is set by hand above.
        QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                         [&dialog](const QString& filter) { dialog.setDefaultSuffix(FirstExtension(filter)); });
    }
    AddChoice(dialog, request.choice);
    // An absolute name also moves the dialog to its folder, over the initial directory. Execute
    // stores absolute names, so the next call opens where the last file was chosen.
    if (!request.fileName.empty()) dialog.selectFile(Q(request.fileName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return U(dialog.selectedFiles().first());
}

}  // namespace

// Pairs up the parts between bars: "Таблицы|*.xlsx;*.xls|Все|*.*" gives "Таблицы (*.xlsx *.xls)"
// and "Все (*.*)". A last part without a partner is dropped, so an empty string gives no filters.
std::vector<std::string> FilterToNameFilters(const std::string& filter) {
    std::vector<std::string> parts;
    for (std::size_t start = 0; start <= filter.size();) {
        // With no bar left, the end of the string stands in for it, and the next start lies past
        // the end and stops the loop.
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
    OpenDialogRequest request{title_, initialDir_, fileName_, FilterToNameFilters(filter_), Saving(), choice_};
    std::optional<std::string> chosen;
    {
        ForeignWindow shown;
        chosen = Hook() ? Hook()(request) : ShowFileDialog(request);
    }
    if (!chosen) return false;
    // A hook may leave any index in the request, so it is brought into range again here.
    if (!choice_.items.empty())
        choice_.index = std::clamp(request.choice.index, 0, static_cast<int>(choice_.items.size()) - 1);
    fileName_ = U(QFileInfo(Q(*chosen)).absoluteFilePath());
    return true;
}

// True means the property was consumed; names not handled here go to the base class.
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
