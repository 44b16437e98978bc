// The file open dialog: stored filters, the toolkit's dialog, and activation.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QRegularExpression>
#include <cstdlib>
#include <functional>
#include <map>

#include "support.h"
#include "vcl/forms.h"
#include "vcl/opendialog.h"

namespace {

// A stored filter is a run of description and mask pairs split by "|", with the masks of one pair
// split by ";". "Рисунки|*.jpg;*.jpeg" must come out as "Рисунки (*.jpg *.jpeg)". A description
// with an empty mask, or with no mask at all, yields no entry rather than an empty one.
TEST(OpenDialogFilter, StoredFiltersBecomeTheToolkitsNameFilters) {
    struct Case {
        std::string stored;
        std::vector<std::string> nameFilters;
    };
    const Case cases[] = {
        {"Изображение|*.jpg", {"Изображение (*.jpg)"}},
        {"Рисунки|*.jpg;*.jpeg|Все файлы|*.*", {"Рисунки (*.jpg *.jpeg)", "Все файлы (*.*)"}},
        {"", {}},
        {"Без маски|", {}},
        {"Без пары", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(vcl::FilterToNameFilters(c.stored), c.nameFilters) << c.stored;
}

// A form whose dialog component and activation handler both come from the layout. The names
// published here must match those in kLayout, and LoadLayout has to run last because the layout
// refers to them.
class TDialogForm : public vcl::TForm {
public:
    explicit TDialogForm(rtl::TComponent* owner) : TForm(owner) {
        PublishField("OpenDialog1", OpenDialog1);
        Publish("FormActivate", &TDialogForm::FormActivate);
        LoadLayout("Dialog");
    }
    // Nothing in this class assigns it: it is null until LoadLayout fills it through the published
    // name.
    vcl::TOpenDialog* OpenDialog1 = nullptr;
    int activations = 0;
    void FormActivate(rtl::TObject*) { ++activations; }
};

// The filter, title and initial folder given here are the values the tests below expect to see
// again in the request or in the toolkit's dialog.
const char* kLayout = R"({"class": "TDialogForm", "name": "Dialog",
  "properties": {"Width": 300, "Height": 200, "Caption": "Запись", "OnActivate": "FormActivate"},
  "children": [{"class": "TOpenDialog", "name": "OpenDialog1",
                "properties": {"Filter": "Изображение|*.jpg", "Title": "Выбор фото", "InitialDir": "photo"}}]})";

struct OpenDialogTest : ::testing::Test {
    // Declared before the form, so it is destroyed after it.
    vcltest::LayoutSource layouts;
    std::unique_ptr<TDialogForm> form;
    void SetUp() override {
        // The layout must be registered before the form is built, since the form's constructor
        // loads it by name.
        layouts.Add("Dialog", kLayout);
        form = std::make_unique<TDialogForm>(vcl::Application);
        form->Show();
    }
    void TearDown() override {
        // The hook captures locals of the test body by reference, and those are gone by now.
        // Clearing it also lets the tests that want the toolkit's real dialog get it.
        vcl::SetOpenDialogHook(nullptr);
        form.reset();
        vcltest::ProcessEvents();
    }
};

TEST_F(OpenDialogTest, TheAnswerDecidesTheResultAndActivationComesBack) {
    struct Case {
        // No value stands for a cancelled dialog.
        std::optional<std::string> answer;
        bool result;
        std::string fileName;
    };
    // The order matters, as all cases run on the same component: the cancelled one expects the
    // name left by the case before it. A relative answer is resolved against the current
    // directory, an absolute one is kept as it is.
    const Case cases[] = {
        {"photo/x.jpg", true, QDir::current().absoluteFilePath("photo/x.jpg").toStdString()},
        {std::nullopt, false, QDir::current().absoluteFilePath("photo/x.jpg").toStdString()},  // kept
        {"/каталог/фото.jpg", true, "/каталог/фото.jpg"},
    };
    ASSERT_EQ(vcl::Application->ActiveForm(), form.get());
    for (const Case& c : cases) {
        std::vector<vcl::OpenDialogRequest> requests;
        // Starts as the form, so the null check below fails if the hook never runs.
        vcl::TForm* activeWhileShown = form.get();
        vcl::SetOpenDialogHook([&](const vcl::OpenDialogRequest& request) {
            requests.push_back(request);
            activeWhileShown = vcl::Application->ActiveForm();
            return c.answer;
        });
        // Counted afresh for each case: showing the dialog takes activation from the form, and its
        // return must run OnActivate exactly once.
        const int activations = form->activations;
        EXPECT_EQ(form->OpenDialog1->Execute(), c.result);
        EXPECT_EQ(form->OpenDialog1->FileName(), c.fileName);
        // Asserted, not just expected, because the lines below index the first request.
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].title, "Выбор фото");
        EXPECT_EQ(requests[0].initialDir, "photo");
        EXPECT_EQ(requests[0].nameFilters, std::vector<std::string>{"Изображение (*.jpg)"});
        EXPECT_EQ(activeWhileShown, nullptr);
        EXPECT_EQ(vcl::Application->ActiveForm(), form.get());
        EXPECT_EQ(form->activations, activations + 1);
    }
}

// Answers the toolkit's file dialog with `answer` once it is shown.
void AnswerDialog(QTimer& timer, const std::function<void(QFileDialog&)>& answer) {
    // Execute blocks in the dialog's own event loop, so the answer has to come from a timer
    // started beforehand and running inside that loop. The timer is held by reference and must
    // outlive the call; `answer` is copied.
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&timer, answer] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        // Not shown yet: look again at the next tick.
        if (!dialog) return;
        // Stopped before answering, so that a tick arriving while the answer is processed cannot
        // answer twice.
        timer.stop();
        answer(*dialog);
    });
    timer.start();
}

TEST_F(OpenDialogTest, TheToolkitsOwnDialogIsShownInRussian) {
    QTemporaryDir dir;
    const QString file = dir.filePath("фото.jpg");
    QFile(file).open(QIODevice::WriteOnly);
    // Replaces the layout's "photo" with a folder that exists.
    form->OpenDialog1->SetInitialDir(dir.path().toStdString());
    // Accepting comes first, so the cancelled round has a chosen name to keep.
    for (bool accept : {true, false}) {
        SCOPED_TRACE(accept ? "accepted" : "cancelled");
        QString title, openText;
        // Starts with the value the check rejects, so a callback that never ran cannot pass.
        bool native = true;
        QStringList filters;
        QTimer timer;
        AnswerDialog(timer, [&](QFileDialog& shown) {
            QFileDialog* dialog = &shown;
            title = dialog->windowTitle();
            native = !dialog->testOption(QFileDialog::DontUseNativeDialog);
            filters = dialog->nameFilters();
            if (auto* buttons = dialog->findChild<QDialogButtonBox*>())
                if (QPushButton* open = buttons->button(QDialogButtonBox::Open)) openText = open->text();
            if (accept) {
                // Typed as a user would: selectFile leaves the name field
                // alone while it has the focus, and the dialog would then
                // refuse to close with no file named.
                if (auto* name = dialog->findChild<QLineEdit*>("fileNameEdit")) name->setText(file);
                // accept() is protected in QFileDialog but public in QDialog; the call is virtual,
                // so the file dialog's own checks still run.
                static_cast<QDialog*>(dialog)->accept();
            } else {
                static_cast<QDialog*>(dialog)->reject();
            }
        });
        const std::string before = form->OpenDialog1->FileName();
        EXPECT_EQ(form->OpenDialog1->Execute(), accept);
        EXPECT_EQ(form->OpenDialog1->FileName(), accept ? file.toStdString() : before);
        EXPECT_EQ(title, "Выбор фото");
        EXPECT_FALSE(native);
        EXPECT_EQ(filters, QStringList{"Изображение (*.jpg)"});
        EXPECT_TRUE(openText.contains("Открыть")) << openText.toStdString();
        EXPECT_EQ(vcl::Application->ActiveForm(), form.get());
    }
}

// The save dialog: the toolkit's dialog in its save mode, the choice in a row
// of its own, and a name typed without an extension taking the chosen filter's.
TEST_F(OpenDialogTest, TheSaveDialogOffersTheChoiceAndTheChosenFiltersExtension) {
    QTemporaryDir dir;
    // Owned by the form but living on the stack: it is destroyed at the end of the test body,
    // before TearDown destroys the form.
    vcl::TSaveDialog save(form.get());
    save.SetFilter("Таблица CSV|*.csv|Книга Excel|*.xlsx");
    save.SetInitialDir(dir.path().toStdString());
    // The label, the items and the index selected at first. The callback picks index 1, so the
    // check after Execute shows that the choice was written back.
    save.Choice() = {"Категории:", {"«Мыши»", "все категории"}, 0};
    bool saving = false;
    QStringList items;
    QTimer timer;
    AnswerDialog(timer, [&](QFileDialog& shown) {
        QFileDialog* dialog = &shown;
        saving = dialog->acceptMode() == QFileDialog::AcceptSave;
        auto* choice = dialog->findChild<QComboBox*>("DialogChoice");
        auto* types = dialog->findChild<QComboBox*>("fileTypeCombo");
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        // Rejecting makes Execute return false and the test fail, where a bare return would leave
        // the dialog open for ever.
        if (!choice || !types || !name) return static_cast<QDialog*>(dialog)->reject();
        for (int i = 0; i < choice->count(); ++i) items << choice->itemText(i);
        if (const char* png = std::getenv("TORVINKA_SNAPSHOT_DIR"))
            dialog->grab().save(QDir(png).filePath("SaveDialog.png"));
        choice->setCurrentIndex(1);
        // A key press makes the combo box emit its activated signal, which setCurrentIndex does
        // not.
        QTest::keyClick(types, Qt::Key_Down);  // the next type, as a user chooses it
        name->setText("прайс");
        static_cast<QDialog*>(dialog)->accept();
    });
    ASSERT_TRUE(save.Execute());
    EXPECT_TRUE(saving);
    EXPECT_EQ(items, (QStringList{"«Мыши»", "все категории"}));
    EXPECT_EQ(save.Choice().index, 1);
    // The typed name had no extension; the second filter, *.xlsx, supplies it.
    EXPECT_EQ(save.FileName(), dir.filePath("прайс.xlsx").toStdString());
}

// Sizes, dates and folders' type in the dialog's detail view read the Russian
// way, whatever LANG says (the tests run under LANG=C.UTF-8).
TEST_F(OpenDialogTest, TheDialogsColumnsAreRussian) {
    QTemporaryDir dir;
    struct Entry {
        QString name;
        qint64 bytes;  // -1: a folder
        QString size;
        QString type;  // files': from the system's file type database (shared-mime-info)
    };
    // The sizes cover plain bytes, a decimal comma, a whole number of kilobytes and a folder's
    // empty cell.
    const Entry entries[] = {
        {"большое.jpg", 20000, "20 КБ", "Изображение JPEG"},
        {"малое.jpg", 200, "200 байт", "Изображение JPEG"},
        {"полтора.jpg", 1536, "1,5 КБ", "Изображение JPEG"},
        {"снимки", -1, "", "Папка"},
    };
    for (const Entry& e : entries) {
        if (e.bytes < 0) {
            QDir(dir.path()).mkdir(e.name);
        } else {
            QFile file(dir.filePath(e.name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            // The content is no JPEG at all, so the expected type has to come from the file's
            // extension.
            file.write(QByteArray(e.bytes, 'x'));
        }
    }
    // Widens the layout's *.jpg filter.
    form->OpenDialog1->SetFilter("Все файлы|*");
    form->OpenDialog1->SetInitialDir(dir.path().toStdString());
    std::map<QString, QStringList> rows;  // name -> size, type, date
    QString sizeTitle;
    // Limits the wait for the listing: 500 ticks of 10 ms are about five seconds, after which the
    // rows read so far are compared and a missing one fails the test.
    int ticks = 0;
    QTimer timer;
    timer.setInterval(10);
    // AnswerDialog would stop at the first sight of the dialog; here the timer must keep ticking
    // until the folder is listed.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        auto* view = dialog->findChild<QTreeView*>("treeView");
        // Without the view there is no model: the wait is skipped, the dialog closed, and the
        // empty `rows` fails the checks below.
        const QAbstractItemModel* model = view ? view->model() : nullptr;
        // The file model reads the folder in a thread of its own.
        if (model && model->rowCount(view->rootIndex()) < static_cast<int>(std::size(entries)) && ++ticks < 500) return;
        timer.stop();
        if (model) {
            sizeTitle = model->headerData(1, Qt::Horizontal).toString();
            for (int r = 0; r < model->rowCount(view->rootIndex()); ++r) {
                auto cell = [&](int c) { return model->index(r, c, view->rootIndex()).data().toString(); };
                // Columns 1 to 3 are size, type and date, stored from index 0, so row[2] below is
                // the date.
                rows[cell(0)] = QStringList{cell(1), cell(2), cell(3)};
            }
        }
        static_cast<QDialog*>(dialog)->reject();
    });
    timer.start();
    form->OpenDialog1->Execute();
    EXPECT_EQ(sizeTitle, "Размер");
    // Checks the shape, such as "05.03.2024 14:07", since the value depends on when the test runs.
    const QRegularExpression date(R"(^\d\d\.\d\d\.\d{4} \d\d:\d\d$)");
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.name.toStdString());
        // Must stop here on a missing name: operator[] would insert an empty list, and row[0]
        // would read past its end.
        ASSERT_TRUE(rows.count(e.name));
        const QStringList& row = rows[e.name];
        EXPECT_EQ(row[0], e.size);
        EXPECT_EQ(row[1], e.type);
        EXPECT_TRUE(date.match(row[2]).hasMatch()) << row[2].toStdString();
    }
}

}  // namespace
