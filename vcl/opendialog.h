#pragma once
// The file open dialog, and the hook that lets tests answer it without a person.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "rtl/classes.h"

namespace vcl {

// Asks the user for an existing file. It has no place on a window; Execute
// shows the toolkit's own dialog (never the desktop's) with its Russian texts.
class TOpenDialog : public rtl::TComponent {
public:
    explicit TOpenDialog(rtl::TComponent* owner);

    // Shows the dialog modally; while it is shown it is the application's active
    // window, and the window that was active gets activation back afterwards.
    // Returns true when the user chose a file, which FileName then names.
    bool Execute();

    // The chosen file's absolute path; before Execute, the file to propose.
    const std::string& FileName() const { return fileName_; }
    void SetFileName(const std::string& name) { fileName_ = name; }
    // "description|pattern|description|pattern", a pattern being one or more
    // masks joined by ";" ("Изображение|*.jpg;*.jpeg").
    const std::string& Filter() const { return filter_; }
    void SetFilter(const std::string& filter) { filter_ = filter; }
    // The dialog's caption; empty gives the toolkit's "Открыть".
    const std::string& Title() const { return title_; }
    void SetTitle(const std::string& title) { title_ = title; }
    // Where the dialog starts; empty starts in the working directory.
    const std::string& InitialDir() const { return initialDir_; }
    void SetInitialDir(const std::string& dir) { initialDir_ = dir; }
    // Layout properties: Filter, Title, InitialDir, FileName.
    bool ReadProperty(const std::string& name, const rtl::LayoutValue& value, rtl::LayoutReader& reader) override;

private:
    std::string fileName_;
    std::string filter_;
    std::string title_;
    std::string initialDir_;
};

// The stored filter as the toolkit's name filters: "Изображение|*.jpg;*.jpeg"
// gives {"Изображение (*.jpg *.jpeg)"}. A description without a pattern is
// dropped.
std::vector<std::string> FilterToNameFilters(const std::string& filter);

struct OpenDialogRequest {
    std::string title;
    std::string initialDir;
    std::string fileName;
    std::vector<std::string> nameFilters;
};
// Replaces the on-screen dialog (tests): the hook receives each request and
// returns the chosen file, or nullopt for a cancelled dialog. An empty hook
// restores the real dialog.
using OpenDialogHook = std::function<std::optional<std::string>(const OpenDialogRequest&)>;
void SetOpenDialogHook(OpenDialogHook hook);

}  // namespace vcl
