#pragma once
// The menu bar of a window and its items.

#include <string>
#include <vector>

#include "rtl/classes.h"

namespace vcl {

class TMenuItem;

class TMainMenu : public rtl::TComponent {
public:
    explicit TMainMenu(rtl::TComponent* owner);
    const std::vector<TMenuItem*>& Items() const { return items_; }
    void Add(TMenuItem* item) { items_.push_back(item); }

private:
    std::vector<TMenuItem*> items_;
};

class TMenuItem : public rtl::TComponent {
public:
    explicit TMenuItem(rtl::TComponent* owner);
    const std::string& Caption() const { return caption_; }
    const std::vector<TMenuItem*>& Items() const { return items_; }
    TMenuItem* ParentItem() const { return parentItem_; }
    TMainMenu* Menu() const;

    // Chooses the item as the user would: runs OnClick through the event delivery.
    void Click();

    TNotifyEvent OnClick;

    bool ReadProperty(const std::string& name, const rtl::LayoutValue& value, rtl::LayoutReader& reader) override;
    void SetParentComponent(rtl::TComponent* parent) override;

private:
    std::string caption_;
    std::vector<TMenuItem*> items_;
    TMenuItem* parentItem_ = nullptr;
    TMainMenu* menu_ = nullptr;
};

}  // namespace vcl
