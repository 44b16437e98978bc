#include "vcl/stdctrls.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "vcl/forms.h"
#include "vcl/qt/twin.h"

namespace vcl {

namespace {

class LabelWidget : public QLabel {
public:
    explicit LabelWidget(std::function<void()> shown) : shown_(std::move(shown)) {
        setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }

protected:
    void showEvent(QShowEvent* e) override {
        QLabel::showEvent(e);
        shown_();
    }

private:
    std::function<void()> shown_;
};

// A push button that, like the buttons of the stored layouts expect, is pressed
// by Enter as well as Space while it has the focus.
class ButtonWidget : public QPushButton {
public:
    explicit ButtonWidget(TButton* owner) : owner_(owner) {
        setAutoDefault(false);
        connect(this, &QPushButton::clicked, [this] {
            TButton* b = owner_;
            Deliver(b, [b] {
                if (b->OnClick) b->OnClick(b);
            });
        });
    }

protected:
    void keyPressEvent(QKeyEvent* e) override {
        if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && e->modifiers() == Qt::NoModifier) {
            click();
            return;
        }
        QPushButton::keyPressEvent(e);
    }

private:
    TButton* owner_;
};

class RadioWidget : public QRadioButton {
public:
    explicit RadioWidget(TRadioButton* owner) : owner_(owner) {
        // Only the user's choice arrives here; the program's changes are made
        // with signals blocked and run the handler themselves.
        connect(this, &QRadioButton::toggled, [this](bool on) {
            if (!on) return;
            if (arrowing_) selectedByArrow_ = this;
            else owner_->UserSelected();
        });
    }

protected:
    // The whole stored rectangle takes the click, as the platform's radio
    // buttons do, not only the circle and the caption's text.
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

    // An arrow key selects the next button of the group and gives it the
    // focus; the toolkit moves the focus after the button is selected, so the
    // handler runs once the key is done, as after a click, and a focus it gives
    // (to a field the choice shows) stays.
    void keyPressEvent(QKeyEvent* e) override {
        switch (e->key()) {
            case Qt::Key_Up:
            case Qt::Key_Down:
            case Qt::Key_Left:
            case Qt::Key_Right: break;
            default: QRadioButton::keyPressEvent(e); return;
        }
        arrowing_ = true;
        QRadioButton::keyPressEvent(e);
        arrowing_ = false;
        if (QPointer<RadioWidget> selected = std::exchange(selectedByArrow_, nullptr)) selected->owner_->UserSelected();
    }

private:
    TRadioButton* owner_;
    // The key being handled is an arrow, and the button it selected.
    static inline bool arrowing_ = false;
    static inline QPointer<RadioWidget> selectedByArrow_;
};

// While one lives, what a password field tells screen readers of its text
// (text inserted, removed or replaced) carries its mask character in place of
// each character, as the field shows it: the toolkit would put the typed
// characters themselves into those events, for any program on the
// accessibility bus to read. Every other event goes on unchanged, to the
// handler installed before or, with none, to the platform's bridge. The
// field's own accessible text already reads as nothing in password mode.
class MaskedTextEvents {
public:
    MaskedTextEvents(const QLineEdit* field, QChar mask) {
        fields_.emplace_back(field, mask);
        if (fields_.size() == 1) next_ = QAccessible::installUpdateHandler(&Filter);
    }
    ~MaskedTextEvents() {
        fields_.pop_back();
        if (fields_.empty()) QAccessible::installUpdateHandler(next_);
    }
    MaskedTextEvents(const MaskedTextEvents&) = delete;
    MaskedTextEvents& operator=(const MaskedTextEvents&) = delete;

private:
    static void Filter(QAccessibleEvent* event) {
        const auto field = std::find_if(fields_.begin(), fields_.end(),
                                        [event](const auto& f) { return f.first == event->object(); });
        if (field == fields_.end()) return Forward(event);
        const auto masked = [mask = field->second](const QString& text) { return QString(text.size(), mask); };
        switch (event->type()) {
            case QAccessible::TextInserted: {
                const auto* e = static_cast<QAccessibleTextInsertEvent*>(event);
                QAccessibleTextInsertEvent shown(event->object(), e->changePosition(), masked(e->textInserted()));
                return Forward(&shown);
            }
            case QAccessible::TextRemoved: {
                const auto* e = static_cast<QAccessibleTextRemoveEvent*>(event);
                QAccessibleTextRemoveEvent shown(event->object(), e->changePosition(), masked(e->textRemoved()));
                return Forward(&shown);
            }
            case QAccessible::TextUpdated: {
                const auto* e = static_cast<QAccessibleTextUpdateEvent*>(event);
                QAccessibleTextUpdateEvent shown(event->object(), e->changePosition(), masked(e->textRemoved()),
                                                 masked(e->textInserted()));
                return Forward(&shown);
            }
            default: return Forward(event);
        }
    }

    static void Forward(QAccessibleEvent* event) {
        if (next_) return next_(event);
        // No handler was installed: the toolkit hands events to the platform's
        // bridge when none is, so the filter steps aside for this one. (The
        // toolkit's own first step for an event, a table's update on a model
        // change, then runs twice; no table changes while a field handles
        // its input.)
        QAccessible::installUpdateHandler(nullptr);
        QAccessible::updateAccessibility(event);
        QAccessible::installUpdateHandler(&Filter);
    }

    static inline std::vector<std::pair<const QObject*, QChar>> fields_;
    static inline QAccessible::UpdateHandler next_ = nullptr;
};

// A line edit lays its text out anew in each face it is given (the toolkit's
// font change event), which opens the face: fontconfig matched for its
// rendering settings, some 2 M instructions a face. In a window not yet shown
// (the catalogue window, made while the sign-in window is drawn first) that
// waits until the line edit is shown or drawn: its font, and any size measured
// from it, is the new one at once; only the text's layout waits.
class TextLayoutOnceShown : public QObject {
public:
    explicit TextLayoutOnceShown(QLineEdit* edit) : QObject(edit), edit_(edit) { edit->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (watched != edit_) return false;
        switch (e->type()) {
            case QEvent::FontChange:
                if (resending_ || edit_->window()->isVisible()) return false;
                pending_ = true;
                return true;
            case QEvent::Show:
            case QEvent::Paint:
                if (std::exchange(pending_, false)) {
                    resending_ = true;
                    QEvent change(QEvent::FontChange);
                    QCoreApplication::sendEvent(edit_, &change);
                    resending_ = false;
                }
                return false;
            default: return false;
        }
    }

private:
    QLineEdit* edit_;
    bool pending_ = false, resending_ = false;
};

class EditWidget : public QLineEdit {
public:
    explicit EditWidget(TCustomEdit* owner) : owner_(owner) {
        new TextLayoutOnceShown(this);
        // Every change of the text, whichever way it came: typed keys, an input
        // method's commit, the accessibility interface, paste, undo. The layer's
        // own changes are made with signals blocked and run OnChange themselves.
        connect(this, &QLineEdit::textChanged, [this](const QString& text) {
            TCustomEdit* e = owner_;
            e->UserEdited(U(text));
        });
    }

    // The character a password field shows for each of its own; none otherwise.
    void setMask(QChar mask) { mask_ = mask; }
    // Sets the text as the layer does, signals blocked.
    void showText(const QString& text) {
        std::optional<MaskedTextEvents> masked;
        if (!mask_.isNull()) masked.emplace(this, mask_);
        const bool blocked = blockSignals(true);
        setText(text);
        blockSignals(blocked);
    }

protected:
    // Whatever reaches a password field (keys, an input method, the mouse's
    // menu and drops, the timer that masks the last character) changes its
    // text only while its events are masked.
    bool event(QEvent* e) override {
        if (mask_.isNull()) return QLineEdit::event(e);
        MaskedTextEvents masked(this, mask_);
        return QLineEdit::event(e);
    }

    void keyPressEvent(QKeyEvent* e) override {
        char16_t key = 0;
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) key = 13;
        else if (e->key() == Qt::Key_Backspace) key = 8;
        else if (e->key() == Qt::Key_Escape) key = 27;
        else if (!e->text().isEmpty() && e->text().at(0).isPrint()) key = e->text().at(0).unicode();
        if (key != 0) {
            QPointer<EditWidget> self(this);
            const char16_t result = owner_->UserKeyPress(key);
            if (!self) return;
            if (result == 0) return;  // the handler dropped the character
            if (result != key && key >= 32) {
                QKeyEvent changed(e->type(), 0, e->modifiers(), QString(QChar(result)));
                QLineEdit::keyPressEvent(&changed);
                return;
            }
        }
        QLineEdit::keyPressEvent(e);
    }

private:
    TCustomEdit* owner_;
    QChar mask_;
};

QAccessibleInterface* ComboAccessibleFactory(const QString&, QObject* object);

class ComboWidget : public QComboBox {
public:
    explicit ComboWidget(TComboBox* owner) {
        static const bool accessible = (QAccessible::installFactory(ComboAccessibleFactory), true);
        (void)accessible;
        setEditable(true);
        setInsertPolicy(QComboBox::NoInsert);
        new TextLayoutOnceShown(lineEdit());
        // As with the edit box: every change of the text that the layer did not
        // make itself, typed or chosen from the list.
        connect(lineEdit(), &QLineEdit::textChanged, [this, owner](const QString& text) {
            if (!quiet) owner->UserEdited(U(text));
        });
    }
    // Set while the layer itself changes the list, the text or the position.
    bool quiet = false;
};

// Marks the combo box's changes as the layer's own for the scope.
class QuietCombo {
public:
    explicit QuietCombo(ComboWidget* combo) : combo_(combo), was_(std::exchange(combo->quiet, true)) {}
    ~QuietCombo() { combo_->quiet = was_; }
    QuietCombo(const QuietCombo&) = delete;
    QuietCombo& operator=(const QuietCombo&) = delete;

private:
    ComboWidget* combo_;
    bool was_;
};

// The toolkit names a combo box by its text on this platform, leaving the name
// to a label linked to it; the stored windows link none. This one is named by
// its accessible name, its text is its value, and it keeps the list and the
// edit field as its parts and the command that opens the list.
class ComboAccessible : public QAccessibleWidget {
public:
    explicit ComboAccessible(ComboWidget* combo) : QAccessibleWidget(combo, QAccessible::ComboBox) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return combo()->currentText();
        return QAccessibleWidget::text(t);
    }
    int childCount() const override { return 2; }
    QAccessibleInterface* child(int index) const override {
        if (index == 0) return QAccessible::queryAccessibleInterface(combo()->view());
        if (index == 1) return QAccessible::queryAccessibleInterface(combo()->lineEdit());
        return nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!child) return -1;
        if (child->object() == combo()->view()) return 0;
        if (child->object() == combo()->lineEdit()) return 1;
        return -1;
    }
    QStringList actionNames() const override {
        return QStringList{showMenuAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        if (name == showMenuAction()) combo()->showPopup();
        else QAccessibleWidget::doAction(name);
    }

private:
    QComboBox* combo() const { return static_cast<QComboBox*>(widget()); }
};

QAccessibleInterface* ComboAccessibleFactory(const QString&, QObject* object) {
    auto* combo = dynamic_cast<ComboWidget*>(object);
    return combo ? new ComboAccessible(combo) : nullptr;
}

template <class W>
W* As(const TControl* c) {
    return static_cast<W*>(c->twin().widget.data());
}

}  // namespace

TLabel::TLabel(rtl::TComponent* owner) : TControl(owner) {
    SetTwin(std::make_unique<Twin>(new LabelWidget([this] { FitText(); })));
}

void TLabel::CaptionChanged() {
    As<QLabel>(this)->setText(Q(Caption()));
    FitText();
}

void TLabel::FontChanged() {
    TControl::FontChanged();
    FitText();
}

// A label sizes itself to its text: where the stored font is replaced by a wider
// one, the text still shows whole instead of being cut at the stored width.
// Measuring the text is the first use of its font (the face looked up and
// opened), so a label off the screen measures it when it is shown, once,
// rather than at each of its caption, font and bounds as its window is read.
void TLabel::FitText() {
    auto* label = As<QLabel>(this);
    if (!label->isVisible()) return;
    label->resize(std::max(Width(), label->sizeHint().width()), std::max(Height(), label->sizeHint().height()));
}

void TLabel::SetBounds(int left, int top, int width, int height) {
    TControl::SetBounds(left, top, width, height);
    FitText();
}

TButton::TButton(rtl::TComponent* owner) : TWinControl(owner) {
    SetTwin(std::make_unique<Twin>(new ButtonWidget(this)));
    SetTabStop(true);
}

TButton::TButton(rtl::TComponent* owner, std::unique_ptr<Twin> twin) : TWinControl(owner) {
    SetTwin(std::move(twin));
    SetTabStop(true);
}

void TButton::Click() { As<QPushButton>(this)->click(); }

void TButton::CaptionChanged() { As<QPushButton>(this)->setText(Q(Caption())); }

TRadioButton::TRadioButton(rtl::TComponent* owner) : TWinControl(owner) {
    SetTwin(std::make_unique<Twin>(new RadioWidget(this)));
    SetTabStop(true);
}

bool TRadioButton::Checked() const { return As<QRadioButton>(this)->isChecked(); }

void TRadioButton::SetChecked(bool checked) {
    auto* w = As<QRadioButton>(this);
    if (w->isChecked() == checked) return;
    // Auto-exclusive buttons refuse to be cleared directly; the group is kept
    // consistent by clearing with exclusivity off.
    const bool blocked = w->blockSignals(true);
    if (checked) {
        w->setChecked(true);
    } else {
        w->setAutoExclusive(false);
        w->setChecked(false);
        w->setAutoExclusive(true);
    }
    w->blockSignals(blocked);
    if (checked && OnClick) OnClick(this);
}

void TRadioButton::UserSelected() {
    Deliver(this, [this] {
        if (OnClick) OnClick(this);
    });
}

void TRadioButton::CaptionChanged() { As<QRadioButton>(this)->setText(Q(Caption())); }

bool TRadioButton::ReadProperty(const std::string& name, const rtl::LayoutValue& value, rtl::LayoutReader& reader) {
    if (name == "Checked") {
        auto* w = As<QRadioButton>(this);
        const bool blocked = w->blockSignals(true);
        w->setChecked(rtl::LayoutBool(value, reader, Name(), name));
        w->blockSignals(blocked);
        return true;
    }
    return TWinControl::ReadProperty(name, value, reader);
}

TCustomEdit::TCustomEdit(rtl::TComponent* owner, std::unique_ptr<Twin> twin) : TWinControl(owner) {
    SetTwin(std::move(twin));
    SetTabStop(true);
}

void TCustomEdit::SetText(const std::string& text) {
    if (text == text_) return;
    ShowText(text);
    if (OnChange) OnChange(this);
}

void TCustomEdit::ShowText(const std::string& text) {
    text_ = text;
    if (auto* edit = dynamic_cast<EditWidget*>(twin().widget.data())) {
        edit->showText(Q(text));
    } else if (auto* line = qobject_cast<QLineEdit*>(twin().widget.data())) {
        const QString shown = Q(text);
        // What setting the text would leave, the caret at its end and nothing
        // selected, is there already (a field moving to a row with the same
        // value): nothing to lay out or repaint.
        if (line->text() == shown && line->cursorPosition() == shown.size() && !line->hasSelectedText()) return;
        const bool blocked = line->blockSignals(true);
        line->setText(shown);
        line->blockSignals(blocked);
    }
}

void TCustomEdit::SetReadOnly(bool v) {
    readOnly_ = v;
    if (auto* line = qobject_cast<QLineEdit*>(twin().widget.data())) line->setReadOnly(v);
}

void TCustomEdit::UserEdited(const std::string& text) {
    if (text == text_) return;
    text_ = text;
    Deliver(this, [this] {
        if (OnChange) OnChange(this);
    });
}

char16_t TCustomEdit::UserKeyPress(char16_t key) {
    if (!OnKeyPress) return key;
    char16_t result = key;
    if (!Deliver(this, [this, &result] { OnKeyPress(this, result); })) return 0;
    return result;
}

bool TCustomEdit::ReadProperty(const std::string& name, const rtl::LayoutValue& value, rtl::LayoutReader& reader) {
    const std::string& n = Name();
    if (name == "Text") ShowText(rtl::LayoutString(value, reader, n, name));
    else if (name == "ReadOnly") SetReadOnly(rtl::LayoutBool(value, reader, n, name));
    else if (name == "OnChange") OnChange = reader.Method<TNotifyEvent>(rtl::LayoutString(value, reader, n, name), n);
    else if (name == "OnKeyPress")
        OnKeyPress = reader.Method<TKeyPressEvent>(rtl::LayoutString(value, reader, n, name), n);
    else return TWinControl::ReadProperty(name, value, reader);
    return true;
}

TEdit::TEdit(rtl::TComponent* owner) : TCustomEdit(owner, std::make_unique<Twin>(new EditWidget(this))) {}

void TEdit::SetPasswordChar(char16_t c) {
    passwordChar_ = c;
    auto* line = As<EditWidget>(this);
    line->setMask(QChar(c));
    if (c == 0) {
        line->setEchoMode(QLineEdit::Normal);
    } else {
        line->setEchoMode(QLineEdit::Password);
        // The mask character follows the stored one rather than the style's default.
        line->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: %1; }").arg(int(c)));
    }
}

bool TEdit::ReadProperty(const std::string& name, const rtl::LayoutValue& value, rtl::LayoutReader& reader) {
    if (name == "PasswordChar") {
        const QString c = Q(rtl::LayoutString(value, reader, Name(), name));
        SetPasswordChar(c.isEmpty() ? 0 : c.at(0).unicode());
        return true;
    }
    return TCustomEdit::ReadProperty(name, value, reader);
}

TComboBox::TComboBox(rtl::TComponent* owner) : TWinControl(owner) {
    SetTwin(std::make_unique<Twin>(new ComboWidget(this)));
    SetTabStop(true);
    items_.OnChange = [this] {
        auto* combo = As<ComboWidget>(this);
        QuietCombo quiet(combo);
        const QString text = combo->currentText();
        combo->clear();
        // In one insertion: each one re-lays out the list and its view.
        QStringList items;
        for (const auto& item : items_.Lines()) items << Q(item);
        combo->addItems(items);
        // Filling the list selects nothing and keeps the text.
        combo->setCurrentIndex(-1);
        combo->setEditText(text);
    };
}

int TComboBox::ItemIndex() const { return As<QComboBox>(this)->currentIndex(); }

void TComboBox::SetItemIndex(int index) {
    auto* combo = As<ComboWidget>(this);
    QuietCombo quiet(combo);
    combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
}

std::string TComboBox::Text() const { return U(As<QComboBox>(this)->currentText()); }

void TComboBox::SetText(const std::string& text) {
    auto* combo = As<ComboWidget>(this);
    QuietCombo quiet(combo);
    combo->setCurrentIndex(-1);
    combo->setEditText(Q(text));
}

void TComboBox::UserEdited(const std::string& text) {
    // The position follows the text: an item's exact text selects that item,
    // any other text selects none. Choosing from the list has already moved it.
    auto* combo = As<ComboWidget>(this);
    const auto& items = items_.Lines();
    const auto found = std::find(items.begin(), items.end(), text);
    const int match = found == items.end() ? -1 : static_cast<int>(found - items.begin());
    if (match != combo->currentIndex()) {
        QuietCombo quiet(combo);
        QLineEdit* line = combo->lineEdit();
        const int cursor = line->cursorPosition();
        // Leaving a position empties the text field; the typed text is put back
        // where the caret was.
        combo->setCurrentIndex(match);
        if (line->text() != Q(text)) line->setText(Q(text));
        line->setCursorPosition(cursor);
    }
    Deliver(this, [this] {
        if (OnChange) OnChange(this);
    });
}

bool TComboBox::ReadProperty(const std::string& name, const rtl::LayoutValue& value, rtl::LayoutReader& reader) {
    const std::string& n = Name();
    if (name == "Text") initialText_ = rtl::LayoutString(value, reader, n, name);
    else if (name == "Items") {
        if (!value.is_array()) reader.Fail(n, "свойство «Items» должно быть списком строк");
        std::vector<std::string> lines;
        for (const auto& line : value) lines.push_back(rtl::LayoutString(line, reader, n, name));
        items_.Assign(std::move(lines));
    } else if (name == "ItemHeight") {
        static_cast<QComboBox*>(twin().widget.data())->setStyleSheet(
            QStringLiteral("QComboBox QAbstractItemView::item { min-height: %1px; }").arg(rtl::LayoutInt(value, reader, n, name)));
    } else if (name == "OnChange") OnChange = reader.Method<TNotifyEvent>(rtl::LayoutString(value, reader, n, name), n);
    else return TWinControl::ReadProperty(name, value, reader);
    return true;
}

void TComboBox::Loaded() { SetText(initialText_); }

void TComboBox::AccessibleNameChanged() { As<QComboBox>(this)->lineEdit()->setAccessibleName(Q(AccessibleName())); }

}  // namespace vcl
