#include "catalogue/categories.h"

#include <algorithm>

namespace catalogue {

namespace {

template <class Member>
const Category* FindBy(Member member, std::string_view value) {
    auto it = std::find_if(kCategories.begin(), kCategories.end(), [&](const Category& c) { return c.*member == value; });
    return it == kCategories.end() ? nullptr : &*it;
}

}  // namespace

const Category* FindByListText(std::string_view listText) { return FindBy(&Category::listText, listText); }
const Category* FindByTable(std::string_view table) { return FindBy(&Category::table, table); }

static_assert([] {
    for (std::size_t i = 0; i < kCategories.size(); ++i)
        if (kCategories[i].position != static_cast<int>(i)) return false;
    return true;
}(), "categories are listed in position order");

}  // namespace catalogue
