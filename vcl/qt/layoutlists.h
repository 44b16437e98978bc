#pragma once
// Reading stored lists of strings (option sets, lines). Only the layer's own
// sources include this header.

#include <string>
#include <vector>

#include "rtl/classes.h"

namespace vcl {

// `value` as a list of strings, or the property reported as malformed.
inline std::vector<std::string> LayoutStrings(const rtl::LayoutValue& value, rtl::LayoutReader& reader,
                                              const std::string& component, const std::string& property) {
    if (!value.is_array()) reader.Fail(component, "свойство «" + property + "» должно быть списком строк");
    std::vector<std::string> strings;
    for (const auto& item : value) strings.push_back(rtl::LayoutString(item, reader, component, property));
    return strings;
}

}  // namespace vcl
