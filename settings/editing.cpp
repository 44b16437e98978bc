/*
 * Maps the first `editing` entry found in the configuration files to an Editing value, refusing
 * unknown words.
 */
#include "settings/editing.h"

#include "rtl/sysutils.h"
#include "settings/settings.h"

namespace settings {

Editing ReadEditingSetting(const std::vector<std::filesystem::path>& files) {
    const std::optional<Setting> found = FindSetting(files, kEditingKey);
    // An empty entry also ends the search: FindSetting stops at it, so a later file's "consultant"
    // has no effect.
    if (!found || found->value.empty()) return Editing::Off;
    if (found->value == "consultant") return Editing::Consultant;
    throw rtl::Exception("Неверное значение «" + found->value + "» настройки «" + kEditingKey + "» в файле «" +
                         found->file.string() + "». Допустимы: пустое значение (каталог только для просмотра) или "
                         "«consultant» (консультант-продавец изменяет каталог). Пока значение неверно, каталог "
                         "только для просмотра.");
}

}  // namespace settings
