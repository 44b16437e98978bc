/*
 * Registers the data set classes, the data-aware controls, a few plain controls and the JPEG
 * picture format, pairing each control's type with its name as a string.
 */
#include "vcl/registry.h"

#include "ado/dataset/db.h"
#include "vcl/buttons.h"
#include "vcl/dbctrls.h"
#include "vcl/dbgrids.h"
#include "vcl/jpegimage.h"
#include "vcl/memo.h"
#include "vcl/opendialog.h"

namespace vcl {

void RegisterDataClasses() {
    ado::RegisterDataSetClasses();
    rtl::RegisterComponentClass<TDBGrid>("TDBGrid");
    rtl::RegisterComponentClass<TDBEdit>("TDBEdit");
    rtl::RegisterComponentClass<TDBMemo>("TDBMemo");
    rtl::RegisterComponentClass<TDBImage>("TDBImage");
    rtl::RegisterComponentClass<TMemo>("TMemo");
    rtl::RegisterComponentClass<TBitBtn>("TBitBtn");
    rtl::RegisterComponentClass<TOpenDialog>("TOpenDialog");
    rtl::RegisterComponentClass<TSaveDialog>("TSaveDialog");
    // Each spelling gets its own registration with the same description; the factory captures
    // nothing and gives its caller ownership of a new TJPEGImage.
    for (const char* extension : {"jpg", "jpeg"})
        TPicture::RegisterFileFormat(extension, "JPEG Image File", [] { return std::make_unique<TJPEGImage>(); });
}

}  // namespace vcl
