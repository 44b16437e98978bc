/*
 * Turns errno values into Russian phrases by a linear search of a fixed table, with a numbered
 * fallback for values the table lacks. The std::error_code overload hands codes from the
 * errno-based categories to the int overload, so both give the same wording.
 */
#include "rtl/syserror.h"

#include <cerrno>
#include <cstring>

namespace rtl {

namespace {

struct Known {
    int error;
    const char* text;
};

// The errors a desktop program meets with files and folders, and a few of the
// system's limits.
constexpr Known kKnown[] = {
    {ENOENT, "нет такого файла или папки"},
    {EACCES, "доступ запрещён"},
    {EPERM, "операция не разрешена"},
    {EISDIR, "это папка, а не файл"},
    {ENOTDIR, "часть пути не является папкой"},
    {EEXIST, "файл уже существует"},
    {ENOTEMPTY, "папка не пуста"},
    {ENOSPC, "на диске не осталось места"},
    {EDQUOT, "превышена дисковая квота"},
    {EROFS, "файловая система доступна только для чтения"},
    {EIO, "ошибка ввода-вывода"},
    {ENOMEM, "не хватает памяти"},
    {EMFILE, "программа открыла слишком много файлов"},
    {ENFILE, "в системе открыто слишком много файлов"},
    {ENAMETOOLONG, "слишком длинное имя файла"},
    {ELOOP, "слишком много символьных ссылок в пути"},
    {EBUSY, "устройство или файл заняты"},
    {ETXTBSY, "файл занят"},
    {EAGAIN, "ресурс временно недоступен"},
    {EINVAL, "недопустимый аргумент"},
    {EFBIG, "файл слишком велик"},
    {EXDEV, "файлы находятся на разных файловых системах"},
    {ENODEV, "нет такого устройства"},
    {ENXIO, "нет такого устройства или адреса"},
    {ESTALE, "устаревший дескриптор сетевого файла"},
    {EBADF, "неверный дескриптор файла"},
    {EINTR, "операция прервана"},
    {EOVERFLOW, "значение слишком велико для типа данных"},
};

}  // namespace

std::string SystemErrorText(int error) {
    for (const Known& k : kKnown)
        if (k.error == error) return k.text;
    // EPIPE, 32 on Linux, is not in the table and gives «системная ошибка 32 (…)», the brackets
    // holding strerror's text in whatever language the C locale has.
    return "системная ошибка " + std::to_string(error) + " (" + std::strerror(error) + ")";
}

std::string SystemErrorText(const std::error_code& code) {
    // On Linux both categories carry errno numbers, so a missing file (ENOENT, 2) finds its phrase
    // from either. Numbers of another category mean something else and could pick an unrelated
    // phrase.
    if (code.category() == std::generic_category() || code.category() == std::system_category())
        return SystemErrorText(code.value());
    return code.message();
}

}  // namespace rtl
