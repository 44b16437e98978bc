#include "entry/Unit3.h"

TForm3* Form3 = nullptr;

TForm3::TForm3(rtl::TComponent* Owner) : TForm(Owner) { LoadLayout("Form3"); }
