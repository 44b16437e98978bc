#pragma once

#include "vcl/controls.h"

namespace vcl {

class TProgressBar : public TWinControl {
public:
    explicit TProgressBar(rtl::TComponent* owner);
    int Min() const { return min_; }
    int Max() const { return max_; }
    void SetRange(int min, int max);
    int Position() const { return position_; }
    // Holds the position within Min..Max and draws it at once, so that each step
    // of an animation is on screen before the program pauses.
    void SetPosition(int position);
    bool CanFocus() const override { return false; }
    bool ReadProperty(const std::string& name, const rtl::LayoutValue& value, rtl::LayoutReader& reader) override;

private:
    int min_ = 0, max_ = 100, position_ = 0;
};

}  // namespace vcl
