#pragma once
// The record entry window "Добавление записи".

#include "vcl/forms.h"

class TForm3 : public vcl::TForm {
public:
    explicit TForm3(rtl::TComponent* Owner);
};

extern TForm3* Form3;
