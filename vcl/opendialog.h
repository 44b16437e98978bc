#pragma once
// The file open and save dialogs, and the hook that lets tests answer them
// without a person.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "rtl/classes.h"

namespace vcl {

// A choice a dialog offers besides its own (a list under its fields): its
// caption, its items, and the item chosen, which Execute sets (before it, the
// one proposed). No items: no choice is shown.
struct TDialogChoice {
    std::string caption;
    std::vector<std::string> items;
    int index = 0;
};

// Asks the user for an existing file. It has no place on a window; Execute
// shows the toolkit's own dialog (never the desktop's) with its Russian texts.
class TOpenDialog : public rtl::TComponent {
public:
    explicit TOpenDialog(rtl::TComponent* owner);

    // Shows the dialog modally; while it is shown it is the application's active
    // window, and the window that was active gets activation back afterwards.
    // Returns true when the user chose a file, which FileName then names.
    bool Execute();

    TDialogChoice& Choice() { return choice_; }
    const TDialogChoice& Choice() const { return choice_; }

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

protected:
    // The save dialog asks for a file to write instead.
    virtual bool Saving() const { return false; }

private:
    std::string fileName_;
    std::string filter_;
    std::string title_;
    std::string initialDir_;
    TDialogChoice choice_;
};

// Asks the user for a file to write: an existing one or a new name. The
// toolkit's dialog asks before a file is replaced; a name typed without an
// extension takes the first mask's of the filter chosen.
class TSaveDialog : public TOpenDialog {
public:
    explicit TSaveDialog(rtl::TComponent* owner) : TOpenDialog(owner) {}

protected:
    bool Saving() const override { return true; }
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
    bool save = false;      // a save dialog
    TDialogChoice choice;   // the hook sets choice.index as a user would
};
// Replaces the on-screen dialogs (tests): the hook receives each request and
// returns the chosen file, or nullopt for a cancelled dialog. An empty hook
// restores the real dialog.
using OpenDialogHook = std::function<std::optional<std::string>(OpenDialogRequest&)>;
void SetOpenDialogHook(OpenDialogHook hook);

}  // namespace vcl
