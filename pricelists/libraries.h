#pragma once
// libzip, libxml2 and libxlsxwriter, opened when a price list first needs one
// (a workbook read or written) rather than linked: the catalogue window links
// the price lists, and loading the three with what they bring (OpenSSL,
// compressors) would cost its every start-up about 4 ms for commands most
// runs never use. Only their headers are used at build time.

#include <libxml/xmlreader.h>
#include <xlsxwriter.h>
#include <zip.h>

#include <string>

namespace pricelists {

#define TORVINKA_LIBZIP_FUNCTIONS(F)                                                                            \
    F(zip_discard) F(zip_error_code_zip) F(zip_error_fini) F(zip_error_init_with_code) F(zip_error_strerror)   \
    F(zip_fclose) F(zip_file_get_error) F(zip_file_strerror) F(zip_fopen) F(zip_fread) F(zip_get_error)        \
    F(zip_open) F(zip_stat) F(zip_stat_init) F(zip_strerror)

// xmlFree is a variable holding the library's free function.
#define TORVINKA_LIBXML2_FUNCTIONS(F)                                                                           \
    F(xmlFree) F(xmlFreeTextReader) F(xmlGetLastError) F(xmlReaderForMemory) F(xmlTextReaderConstLocalName)   \
    F(xmlTextReaderConstValue) F(xmlTextReaderGetAttribute) F(xmlTextReaderIsEmptyElement)                    \
    F(xmlTextReaderMoveToElement) F(xmlTextReaderMoveToFirstAttribute) F(xmlTextReaderMoveToNextAttribute)    \
    F(xmlTextReaderNodeType) F(xmlTextReaderRead) F(xmlTextReaderValue)

#define TORVINKA_XLSXWRITER_FUNCTIONS(F)                                                                        \
    F(format_set_bold) F(format_set_bottom) F(format_set_num_format) F(format_set_text_wrap) F(lxw_strerror)   \
    F(workbook_add_format) F(workbook_add_worksheet) F(workbook_close) F(workbook_new_opt)                      \
    F(worksheet_freeze_panes) F(worksheet_set_column) F(worksheet_write_number) F(worksheet_write_string)

#define TORVINKA_LIBRARY_MEMBER(name) decltype(&::name) name = nullptr;
struct Libzip {
    TORVINKA_LIBZIP_FUNCTIONS(TORVINKA_LIBRARY_MEMBER)
};
struct Libxml2 {
    TORVINKA_LIBXML2_FUNCTIONS(TORVINKA_LIBRARY_MEMBER)
};
struct Libxlsxwriter {
    TORVINKA_XLSXWRITER_FUNCTIONS(TORVINKA_LIBRARY_MEMBER)
};
#undef TORVINKA_LIBRARY_MEMBER

// Each library's functions, the library opened at the first call and kept
// open. Raises EPriceListFile in Russian, naming the library and the package
// that holds it, when it cannot be opened or lacks a function; the next call
// tries again.
const Libzip& Zip();
const Libxml2& Xml();
const Libxlsxwriter& Xlsx();

// The same from the library file `soname`, opened afresh: for the tests.
Libzip LoadLibzip(const std::string& soname);

}  // namespace pricelists
