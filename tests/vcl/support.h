#pragma once
// What the control tests share: layouts given as JSON text, a recorder of
// message boxes, and real input events.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "rtl/classes.h"
#include "vcl/dialogs.h"
#include "vcl/pictures.h"

class QWidget;

namespace vcltest {

// Serves layouts from memory (by name) instead of the program's resources,
// while the object lives.
class LayoutSource {
public:
    LayoutSource();
    ~LayoutSource();
    void Add(const std::string& name, const std::string& json);

private:
    std::map<std::string, rtl::LayoutValue> layouts_;
};

// Answers every message box with OK (or what `answer` says) and records it.
class MessageBoxes {
public:
    MessageBoxes();
    ~MessageBoxes();
    std::vector<vcl::MessageBoxRequest> shown;
    // Runs inside the box's lifetime, before it is answered.
    std::function<void(const vcl::MessageBoxRequest&)> whileShown;
};

// Real input: a mouse click in the middle of the widget, typed text, a key.
void Click(QWidget* widget);
void Type(QWidget* widget, const std::string& text);
void PressKey(QWidget* widget, int qtKey);
// Handles pending events (deferred deletes, posted events, timers due).
void ProcessEvents();
// Runs the event loop until `picture` is no longer being drawn in the
// background (a metafile), for up to 20 seconds; false when it still is.
bool WaitForDrawing(const vcl::TPicture& picture);

QWidget* WidgetOf(const class vcl::TControl& control);

}  // namespace vcltest
