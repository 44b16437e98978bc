#include "vcl/menus.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "vcl/forms.h"
#include "vcl/qt/twin.h"

namespace vcl {

TMainMenu::TMainMenu(rtl::TComponent* owner) : TComponent(owner) {}

TMenuItem::TMenuItem(rtl::TComponent* owner) : TComponent(owner) {}

TMainMenu* TMenuItem::Menu() const {
    const TMenuItem* item = this;
    while (item->parentItem_) item = item->parentItem_;
    return item->menu_;
}

void TMenuItem::Click() {
    Deliver(this, [this] {
        if (OnClick) OnClick(this);
    });
}

bool TMenuItem::ReadProperty(const std::string& name, const rtl::LayoutValue& value, rtl::LayoutReader& reader) {
    const std::string& n = Name();
    if (name == "Caption") caption_ = rtl::LayoutString(value, reader, n, name);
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
        if (item->Items().empty()) {
            QAction* action = menu->addAction(Q(item->Caption()));
            action->setObjectName(Q(item->Name()));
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
    bar->setObjectName(Q(menu->Name()));
    for (TMenuItem* item : menu->Items()) {
        QMenu* top = bar->addMenu(Q(item->Caption()));
        top->setObjectName(Q(item->Name()));
        top->menuAction()->setObjectName(Q(item->Name()));
        AddItems(top, item->Items());
    }
}

}  // namespace vcl
