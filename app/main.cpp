// The program's entry: initialise the application, create the three windows in
// their fixed order, run the event loop. What escapes all of it is shown by the
// exception display; the exit code is always 0.

#include "ado/providers.h"
#include "catalogue/Unit2.h"
#include "entry/Unit3.h"
#include "signin/Unit1.h"
#include "vcl/forms.h"

int main() {
    try {
        try {
            ado::RegisterProviders();
            vcl::Application->Initialize();
            vcl::Application->CreateForm(Form1);
            vcl::Application->CreateForm(Form2);
            vcl::Application->CreateForm(Form3);
            vcl::Application->Run();
        } catch (...) {
            // Out of memory and other standard exceptions in Russian, a foreign
            // object as an empty message (vcl::DisplayedException).
            vcl::Application->ShowException(vcl::DisplayedException(std::current_exception()));
        }
    } catch (...) {
        // The display itself failed (no toolkit); nothing is left to show it with.
    }
    delete vcl::Application;
    return 0;
}
