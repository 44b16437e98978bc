#include "vcl/memo.h"

#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <array>

#include "vcl/forms.h"
#include "vcl/qt/layoutlists.h"
#include "vcl/qt/twin.h"

namespace vcl {

namespace {

// A scroll bar that repaints only when what it shows changes. Replacing the
// text lays the document out again, lazily and in steps, and the page step
// jumps on the way; with nothing to scroll the bar shows no handle and the
// page step is invisible, yet each change would repaint the bar, and the box
// and the window beneath it, on every change of the current record.
class QuietScrollBar : public QScrollBar {
public:
    explicit QuietScrollBar(Qt::Orientation orientation) : QScrollBar(orientation) {}

protected:
    void sliderChange(SliderChange change) override {
        if (Shown() != painted_) QScrollBar::sliderChange(change);
    }
    void paintEvent(QPaintEvent* e) override {
        painted_ = Shown();
        QScrollBar::paintEvent(e);
    }

private:
    std::array<int, 4> Shown() const {
        const bool scrolls = minimum() != maximum();
        return {minimum(), maximum(), scrolls ? pageStep() : 0, value()};
    }
    std::array<int, 4> painted_{-1, -1, -1, -1};  // none yet
};

class MemoWidget : public QPlainTextEdit {
public:
    explicit MemoWidget(TCustomMemo* owner) : owner_(owner) {
        setVerticalScrollBar(new QuietScrollBar(Qt::Vertical));
        // Tab moves on to the next control, as in every other box of the windows.
        setTabChangesFocus(true);
        // The layer sets the text with signals blocked: what arrives is the user's.
        connect(this, &QPlainTextEdit::textChanged, [this, owner] {
            userText_ = true;
            owner->UserEdited(U(toPlainText()));
        });
    }

    // Replaces the text as the layer does: signals blocked, the caret at the
    // start, scrolled to the top, nothing to undo. One edit of the document
    // the box keeps lays the new text out once; setting the plain text anew
    // (a cleared document, the text inserted, its format set) lays it out
    // twice, and costs a quarter more.
    void showText(const QString& text) {
        const bool blocked = blockSignals(true);
        QTextDocument* doc = document();
        const bool undo = doc->isUndoRedoEnabled();
        doc->setUndoRedoEnabled(false);
        QTextCursor all(doc);
        all.beginEditBlock();
        all.select(QTextCursor::Document);
        all.insertText(text);
        all.endEditBlock();
        doc->setUndoRedoEnabled(undo);
        doc->clearUndoRedoStacks();
        doc->setModified(false);
        setTextCursor(QTextCursor(doc));
        blockSignals(blocked);
        userText_ = false;
    }

    // Whether the box shows the text the layer last set, as it set it: the
    // caret at the start, nothing selected, scrolled to the top.
    bool showsTextAsSet() const {
        const QTextCursor caret = textCursor();
        return !userText_ && caret.position() == 0 && !caret.hasSelection() && verticalScrollBar()->value() == 0 &&
               horizontalScrollBar()->value() == 0;
    }

protected:
    // Ctrl+Enter and Escape go to the memo first; Enter alone starts a line.
    void keyPressEvent(QKeyEvent* e) override {
        const Qt::KeyboardModifiers modifiers = e->modifiers() & ~Qt::KeypadModifier;
        const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
        if (!isReadOnly() && ((enter && modifiers == Qt::ControlModifier) ||
                              (e->key() == Qt::Key_Escape && modifiers == Qt::NoModifier))) {
            QPointer<MemoWidget> self(this);
            if (owner_->UserCommand(enter ? TMemoCommand::Commit : TMemoCommand::Cancel) || !self) return;
        }
        QPlainTextEdit::keyPressEvent(e);
    }

private:
    TCustomMemo* owner_;
    bool userText_ = false;  // the user changed the text since the layer set it
};

MemoWidget* Box(const TCustomMemo* memo) { return static_cast<MemoWidget*>(memo->twin().widget.data()); }

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

std::string JoinLines(const std::vector<std::string>& lines, const char* separator) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += separator;
        text += lines[i];
    }
    return text;
}

}  // namespace

TCustomMemo::TCustomMemo(rtl::TComponent* owner) : TWinControl(owner) {
    SetTwin(std::make_unique<Twin>(new MemoWidget(this)));
    SetTabStop(true);
    SetColor(clWindow);
    SetWordWrap(wordWrap_);
    SetScrollBars(scrollBars_);
    lines_.OnChange = [this] {
        if (quiet_) return;
        ShowLines();
        if (OnChange) OnChange(this);
    };
}

std::string TCustomMemo::Text() const { return JoinLines(lines_.Lines(), "\r\n"); }

void TCustomMemo::SetText(const std::string& text) { lines_.Assign(SplitLines(text)); }

void TCustomMemo::AssignQuietly(std::vector<std::string> lines) {
    quiet_ = true;
    lines_.Assign(std::move(lines));
    quiet_ = false;
}

void TCustomMemo::ShowText(const std::string& text) {
    std::vector<std::string> lines = SplitLines(text);
    // The same lines, shown as setting them would leave them (a memo moving to
    // a row with the same text): nothing to lay out or repaint.
    if (lines == lines_.Lines() && Box(this)->showsTextAsSet()) return;
    AssignQuietly(std::move(lines));
    ShowLines();
}

void TCustomMemo::ShowLines() { Box(this)->showText(Q(JoinLines(lines_.Lines(), "\n"))); }

void TCustomMemo::UserEdited(const std::string& text) {
    AssignQuietly(SplitLines(text));
    Deliver(this, [this] {
        if (OnChange) OnChange(this);
    });
}

void TCustomMemo::SetReadOnly(bool v) {
    readOnly_ = v;
    QPlainTextEdit* box = Box(this);
    box->setReadOnly(v);
    // The caret still moves with the keys through a read-only text.
    if (v) box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

void TCustomMemo::SetWordWrap(bool v) {
    wordWrap_ = v;
    Box(this)->setLineWrapMode(v ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

void TCustomMemo::SetScrollBars(TScrollStyle v) {
    scrollBars_ = v;
    const bool vertical = v == TScrollStyle::ssVertical || v == TScrollStyle::ssBoth;
    const bool horizontal = v == TScrollStyle::ssHorizontal || v == TScrollStyle::ssBoth;
    Box(this)->setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    Box(this)->setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

void TCustomMemo::ColorChanged() {
    // The ground first: the text colours are then kept readable on it.
    QPalette p = Box(this)->palette();
    p.setColor(QPalette::Base, ToQColor(Color()));
    Box(this)->setPalette(p);
    TWinControl::ColorChanged();
}

bool TCustomMemo::ReadProperty(const std::string& name, const rtl::LayoutValue& value, rtl::LayoutReader& reader) {
    const std::string& n = Name();
    if (name == "Lines") {
        AssignQuietly(LayoutStrings(value, reader, n, name));
        ShowLines();
    } else if (name == "ReadOnly") {
        SetReadOnly(rtl::LayoutBool(value, reader, n, name));
    } else if (name == "WordWrap") {
        SetWordWrap(rtl::LayoutBool(value, reader, n, name));
    } else if (name == "ScrollBars") {
        const std::string style = rtl::LayoutString(value, reader, n, name);
        if (style == "ssNone") SetScrollBars(TScrollStyle::ssNone);
        else if (style == "ssHorizontal") SetScrollBars(TScrollStyle::ssHorizontal);
        else if (style == "ssVertical") SetScrollBars(TScrollStyle::ssVertical);
        else if (style == "ssBoth") SetScrollBars(TScrollStyle::ssBoth);
        else reader.Fail(n, "неизвестное значение «" + style + "» свойства «ScrollBars»");
    } else if (name == "OnChange") {
        OnChange = reader.Method<TNotifyEvent>(rtl::LayoutString(value, reader, n, name), n);
    } else {
        return TWinControl::ReadProperty(name, value, reader);
    }
    return true;
}

}  // namespace vcl
