// The stored properties the layer keeps without implementing them, and the
// values at which that changes nothing: the framework's default, or what the
// delivered layouts store. The layout reader refuses every other value, naming
// the component and the property.

#include "vcl/comctrls.h"
#include "vcl/dbctrls.h"
#include "vcl/dbgrids.h"
#include "vcl/forms.h"
#include "vcl/opendialog.h"
#include "vcl/stdctrls.h"

namespace vcl {

void RegisterFixedProperties() {
    using rtl::LayoutValue;
    using rtl::RegisterFixedProperty;
    using Strings = std::vector<std::string>;

    // Every window has the fixed frame model: a sizeable frame, the title bar's
    // buttons (a help button never shows beside minimise and maximise), and no
    // scaling, as designed at 96 dots per inch.
    RegisterFixedProperty<TForm>("BorderStyle", {"bsSizeable"});
    RegisterFixedProperty<TForm>("BorderIcons", {LayoutValue(Strings{"biSystemMenu", "biMinimize", "biMaximize"}),
                                                 LayoutValue(Strings{"biSystemMenu", "biMinimize", "biMaximize", "biHelp"})});
    RegisterFixedProperty<TForm>("PixelsPerInch", {96});
    RegisterFixedProperty<TForm>("TextHeight", {13, 23});

    // Text is Unicode throughout: no character set picks a code page.
    RegisterFixedProperty<TControl>("Font.Charset", {"DEFAULT_CHARSET", "RUSSIAN_CHARSET", "ANSI_CHARSET"});
    RegisterFixedProperty<TDBGrid>("TitleFont.Charset", {"DEFAULT_CHARSET", "RUSSIAN_CHARSET", "ANSI_CHARSET"});

    // A label grows to show its whole text over its parent's colour.
    RegisterFixedProperty<TLabel>("AutoSize", {true});
    RegisterFixedProperty<TLabel>("Transparent", {false});

    // No window has a default or a cancel button.
    RegisterFixedProperty<TButton>("Default", {false});
    RegisterFixedProperty<TButton>("Cancel", {false});

    // No length limit; entering an edit box by Tab selects its text.
    RegisterFixedProperty<TCustomEdit>("MaxLength", {0});
    RegisterFixedProperty<TEdit>("AutoSelect", {true});

    // The list's text can be edited.
    RegisterFixedProperty<TComboBox>("Style", {"csDropDown"});

    // The data-aware controls never write to their data set: read-only whatever
    // the layout says (the framework's default is false).
    RegisterFixedProperty<TDBEdit>("ReadOnly", {false, true});
    RegisterFixedProperty<TDBMemo>("ReadOnly", {false, true});
    RegisterFixedProperty<TDBGrid>("ReadOnly", {false, true});
    // The grid always draws its column and row lines and lets columns be
    // resized, and never keeps an editor open, a selection without the focus,
    // or several selected rows.
    for (const char* option : {"Options.dgColumnResize", "Options.dgColLines", "Options.dgRowLines"})
        RegisterFixedProperty<TDBGrid>(option, {true});
    for (const char* option : {"Options.dgAlwaysShowEditor", "Options.dgAlwaysShowSelection", "Options.dgMultiSelect"})
        RegisterFixedProperty<TDBGrid>(option, {false});

    // The dialog asks for one existing file, as its default options do.
    RegisterFixedProperty<TOpenDialog>("Options", {LayoutValue(Strings{"ofHideReadOnly", "ofEnableSizing"})});
}

}  // namespace vcl
