// The system's error numbers in Russian, whatever the locale says.

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <future>
#include <system_error>

#include "rtl/syserror.h"

namespace {

// EXPECT_EQ compares whole strings, so a changed word or an added full stop fails. Streaming
// c.error tells which number broke, since the loop runs one assertion for every row.
TEST(SystemErrorText, CommonErrorsAreRussianWords) {
    struct Case {
        int error;
        const char* text;
    };
    const Case cases[] = {
        {ENOENT, "нет такого файла или папки"},
        {EACCES, "доступ запрещён"},
        {EISDIR, "это папка, а не файл"},
        {ENOTDIR, "часть пути не является папкой"},
        {ENOSPC, "на диске не осталось места"},
        {EROFS, "файловая система доступна только для чтения"},
        {ELOOP, "слишком много символьных ссылок в пути"},
    };
    for (const Case& c : cases) EXPECT_EQ(rtl::SystemErrorText(c.error), c.text) << c.error;
}

TEST(SystemErrorText, AnUncommonNumberIsNamedWithTheLibrarysText) {
    const std::string text = rtl::SystemErrorText(EHOSTUNREACH);
    // rfind with position 0 can match only at the very start, so 0 means the text begins with the
    // prefix and npos means it does not. The library's wording inside the brackets is left
    // unchecked, as it differs between systems.
    EXPECT_EQ(text.rfind("системная ошибка " + std::to_string(EHOSTUNREACH) + " (", 0), 0u) << text;
    EXPECT_EQ(text.back(), ')');
}

TEST(SystemErrorText, FilesystemCodesReadTheSame) {
    std::error_code ec;
    (void)std::filesystem::file_size("/nonexistent-folder-of-torvinka/file", ec);
    ASSERT_TRUE(ec);
    EXPECT_EQ(rtl::SystemErrorText(ec), "нет такого файла или папки");
    // An error_code is a number plus a category. This one belongs to the future category, so its
    // number must not be looked up as an errno; the expected text is the category's own message.
    const std::error_code foreign = std::make_error_code(std::future_errc::no_state);
    EXPECT_EQ(rtl::SystemErrorText(foreign), foreign.message());
}

}  // namespace
