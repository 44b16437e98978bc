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
    // The window showing this menu draws it again (an item shown, hidden or
    // added).
    void Changed();

private:
    std::vector<TMenuItem*> items_;
};

class TMenuItem : public rtl::TComponent {
public:
    explicit TMenuItem(rtl::TComponent* owner);
    // "-" makes the item a separator line.
    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& caption);
    // A hidden item is not in the menu at all (nor reached by the keyboard).
    bool Visible() const { return visible_; }
    void SetVisible(bool visible);
    const std::vector<TMenuItem*>& Items() const { return items_; }
    // Puts `item` among this item's subitems at `index` (0: first).
    void Insert(std::size_t index, TMenuItem* item);
    TMenuItem* ParentItem() const { return parentItem_; }
    TMainMenu* Menu() const;

    // Chooses the item as the user would: runs OnClick through the event delivery.
    void Click();

    TNotifyEvent OnClick;

    // Layout properties: Caption, Visible, OnClick.
    bool ReadProperty(const std::string& name, const rtl::LayoutValue& value, rtl::LayoutReader& reader) override;
    void SetParentComponent(rtl::TComponent* parent) override;

private:
    void Changed();

    std::string caption_;
    bool visible_ = true;
    std::vector<TMenuItem*> items_;
    TMenuItem* parentItem_ = nullptr;
    TMainMenu* menu_ = nullptr;
};

}  // namespace vcl
