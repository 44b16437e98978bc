#pragma once
// A list of text lines that tells its owner when it changed (a query's SQL, a
// combo box's items).

#include <functional>
#include <string>
#include <vector>

namespace rtl {

class TStrings {
public:
    int Count() const { return static_cast<int>(lines_.size()); }
    const std::string& operator[](int index) const { return lines_.at(static_cast<std::size_t>(index)); }
    const std::vector<std::string>& Lines() const { return lines_; }

    void Clear() {
        lines_.clear();
        Changed();
    }
    int Add(const std::string& line) {
        lines_.push_back(line);
        Changed();
        return Count() - 1;
    }
    void Assign(std::vector<std::string> lines) {
        lines_ = std::move(lines);
        Changed();
    }
    // The lines joined with line breaks ("\r\n", as the lines were stored).
    std::string Text() const {
        std::string text;
        for (const auto& line : lines_) text += line + "\r\n";
        return text;
    }

    // Raised after every change, with the new contents in place.
    std::function<void()> OnChange;

private:
    void Changed() {
        if (OnChange) OnChange();
    }
    std::vector<std::string> lines_;
};

}  // namespace rtl
