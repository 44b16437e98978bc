/*
 * Keeps a tree of menu items and draws it as Qt menus. A changed caption, visibility or inserted
 * child is reported up to the topmost item, then to its menu, and ends in the owning form's
 * SetMenu. Reading a layout fills the same fields without that notice. BuildMenuBar walks the tree
 * the other way, making fresh Qt menus whose actions call back into Click.
 */
#include "vcl/menus.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <algorithm>

#include "vcl/forms.h"
#include "vcl/qt/twin.h"

namespace vcl {

TMainMenu::TMainMenu(rtl::TComponent* owner) : TComponent(owner) {}

void TMainMenu::Changed() {
    // The cast gives null for an owner that is not a form; a menu the form isn't using leaves it
    // alone.
    if (auto* form = dynamic_cast<TForm*>(Owner()); form && form->Menu() == this) form->SetMenu(this);
}

TMenuItem::TMenuItem(rtl::TComponent* owner) : TComponent(owner) {}

TMainMenu* TMenuItem::Menu() const {
    // SetParentComponent gives menu_ only to an item placed directly in a menu, so a nested item
    // climbs to its topmost ancestor for it.
    const TMenuItem* item = this;
    while (item->parentItem_) item = item->parentItem_;
    return item->menu_;
}

void TMenuItem::Changed() {
    if (TMainMenu* menu = Menu()) menu->Changed();
}

void TMenuItem::SetCaption(const std::string& caption) {
    caption_ = caption;
    Changed();
}

void TMenuItem::SetVisible(bool visible) {
    if (visible_ == visible) return;
    visible_ = visible;
    Changed();
}

void TMenuItem::Insert(std::size_t index, TMenuItem* item) {
    item->parentItem_ = this;
    // An index past the end appends: with 3 items, index 9 becomes 3.
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(std::min(index, items_.size())), item);
    Changed();
}

void TMenuItem::Click() {
    Deliver(this, [this] {
        if (OnClick) OnClick(this);
    });
}

bool TMenuItem::ReadProperty(const std::string& name, const rtl::LayoutValue& value, rtl::LayoutReader& reader) {
    const std::string& n = Name();
    if (name == "Caption") caption_ = rtl::LayoutString(value, reader, n, name);
    else if (name == "Visible") visible_ = rtl::LayoutBool(value, reader, n, name);
    else if (name == "OnClick") OnClick = reader.Method<TNotifyEvent>(rtl::LayoutString(value, reader, n, name), n);
    else return TComponent::ReadProperty(name, value, reader);
    return true;
}

void TMenuItem::SetParentComponent(rtl::TComponent* parent) {
    if (auto* menu = dynamic_cast<TMainMenu*>(parent)) {
        menu_ = menu;
        menu->Add(this);
    } else if (auto* item = dynamic_cast<TMenuItem*>(parent)) {
        parentItem_ = item;
        item->items_.push_back(this);
    } else {
        throw rtl::EComponentError("пункт меню «" + Name() + "» должен находиться в меню");
    }
}

namespace {

void AddItems(QMenu* menu, const std::vector<TMenuItem*>& items) {
    for (TMenuItem* item : items) {
        if (!item->Visible()) continue;
        if (item->Caption() == "-") {
            menu->addSeparator()->setObjectName(Q(item->Name()));
        } else if (item->Items().empty()) {
            // Only a childless item is wired to Click; one whose children are all hidden still
            // becomes a submenu, an empty one.
            QAction* action = menu->addAction(Q(item->Caption()));
            action->setObjectName(Q(item->Name()));
            // The connection holds a bare pointer, so the item must outlive this action.
            QObject::connect(action, &QAction::triggered, [item] { item->Click(); });
        } else {
            QMenu* sub = menu->addMenu(Q(item->Caption()));
            sub->setObjectName(Q(item->Name()));
            sub->menuAction()->setObjectName(Q(item->Name()));
            AddItems(sub, item->Items());
        }
    }
}

}  // namespace

void BuildMenuBar(QMenuBar* bar, TMainMenu* menu) {
    bar->clear();
    // The menus drawn before go with their actions: nothing stale stays to be
    // found by name.
    for (QMenu* old : bar->findChildren<QMenu*>(Qt::FindDirectChildrenOnly)) delete old;
    bar->setObjectName(Q(menu->Name()));
    for (TMenuItem* item : menu->Items()) {
        if (!item->Visible()) continue;
        // At the top level even a childless item becomes a menu, with no connection to its Click,
        // and "-" makes no separator.
        QMenu* top = bar->addMenu(Q(item->Caption()));
        top->setObjectName(Q(item->Name()));
        top->menuAction()->setObjectName(Q(item->Name()));
        AddItems(top, item->Items());
    }
}

}  // namespace vcl
