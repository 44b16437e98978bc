#include "ado/pg/messages.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <utility>
#include <vector>

namespace ado::pg {

namespace {

struct Known {
    std::string_view english;
    // Russian; "%s" stands for the first name in quotes after the English.
    const char* russian;
};

// Most specific first: a text matched once is not matched again by a shorter
// key inside it.
constexpr Known kKnown[] = {
    {"fe_sendauth: no password supplied", "сервер требует пароль, а пароля для этого подключения нет ни в ~/.pgpass, ни в "
                                          "файле PGPASSFILE"},
    {"password authentication failed for user", "сервер не принял пароль пользователя «%s»"},
    {"password retrieved from file", "пароль взят из файла «%s»"},
    {"no pg_hba.conf entry for host", "сервер не разрешает такое подключение (в pg_hba.conf нет строки для этого "
                                      "компьютера, пользователя и базы данных)"},
    {"pg_hba.conf rejects connection", "сервер запрещает такое подключение (pg_hba.conf)"},
    {"does not support SSL, but SSL was required", "сервер не поддерживает TLS, а подключение требует его"},
    {"root certificate file", "нет файла корневого сертификата «%s»"},
    {"does not match host name", "сертификат сервера выдан на другое имя"},
    {"certificate verify failed", "сертификат сервера не прошёл проверку (не подписан корневым сертификатом из "
                                  "sslrootcert или просрочен)"},
    {"SSL SYSCALL error", "защищённое соединение с сервером оборвалось"},
    {"SSL error", "ошибка защищённого соединения (TLS)"},
    {"server closed the connection unexpectedly", "сервер неожиданно закрыл соединение"},
    {"terminating connection due to administrator command", "сервер закрыл соединение по команде администратора"},
    {"could not receive data from server", "не удалось получить данные от сервера"},
    {"could not send data to server", "не удалось отправить данные серверу"},
    {"no connection to the server", "нет соединения с сервером"},
    {"Connection refused", "сервер не принимает подключения (не запущен или не слушает этот адрес)"},
    {"No such file or directory", "сервер не найден на этом компьютере (нет его сокета)"},
    {"could not translate host name", "имя сервера «%s» не найдено в сети"},
    {"Network is unreachable", "сеть недоступна"},
    {"No route to host", "нет пути к серверу в сети"},
    {"timeout expired", "сервер не ответил за отведённое время"},
    {"Connection timed out", "сервер не ответил за отведённое время"},
    {"database system is starting up", "сервер ещё запускается"},
    {"database system is shutting down", "сервер останавливается"},
    {"database system is in recovery mode", "сервер восстанавливается после сбоя"},
    {"too many clients already", "к серверу подключено слишком много программ"},
    {"does not exist", "«%s» нет на сервере"},
    {"permission denied", "нет прав"},
    {"read-only transaction", "подключение только читает"},
    {"canceling statement due to user request", "запрос отменён"},
    {"canceling statement due to statement timeout", "запрос не выполнен за отведённое время"},
};

std::string Flattened(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n' || c == '\t' || c == '\r') {
            if (!out.empty() && out.back() != ' ') out += ' ';
            continue;
        }
        out += c;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// The first name in double quotes at or after `from`.
std::string QuotedAfter(std::string_view text, std::size_t from) {
    const auto open = text.find('"', from);
    const auto close = open == std::string_view::npos ? open : text.find('"', open + 1);
    if (close == std::string_view::npos) return {};
    return std::string(text.substr(open + 1, close - open - 1));
}

}  // namespace

std::string ServerMessage(const std::string& libpq) {
    // Looked for line by line, as libpq writes one failure a line: a key
    // found on a line another key took already is part of that failure
    // ("SSL error: certificate verify failed"), not another one.
    const std::string& raw = libpq;
    std::string russian;
    std::vector<std::pair<std::size_t, std::size_t>> used;  // from a match to its line's end
    for (const Known& k : kKnown) {
        const std::size_t at = raw.find(k.english);
        if (at == std::string::npos) continue;
        const std::size_t end = std::min(raw.find('\n', at), raw.size());
        bool taken = false;
        for (const auto& [b, e] : used) taken = taken || (at < e && b < end);
        if (taken) continue;
        used.emplace_back(at, end);
        const std::string& text = raw;
        std::string part = k.russian;
        if (part.find("%s") != std::string::npos) {
            // The name in quotes after the English, or (for "does not exist",
            // where it comes first) before it.
            std::string name = QuotedAfter(text, at + k.english.size());
            if (k.english == "does not exist") {
                // `database "x" does not exist`: the name, and what it names, come first.
                const auto close = at >= 2 ? text.rfind('"', at - 1) : std::string::npos;
                const auto open = close == std::string::npos || close == 0 ? std::string::npos : text.rfind('"', close - 1);
                name = open == std::string::npos ? std::string() : text.substr(open + 1, close - open - 1);
                const std::string_view before = std::string_view(text).substr(0, open == std::string::npos ? 0 : open);
                const auto ends = [&](std::string_view word) {
                    return before.size() >= word.size() && before.substr(before.size() - word.size()) == word;
                };
                if (ends("database ")) part = "базы данных «%s» нет на сервере";
                else if (ends("role ")) part = "пользователя «%s» нет на сервере";
                else if (ends("relation ")) part = "таблицы «%s» нет на сервере";
            }
            if (name.empty()) {
                // Without a name, the words around it go.
                part = k.english == "does not exist" ? "нет на сервере" : part.substr(0, part.find(" «%s»"));
            } else {
                part.replace(part.find("%s"), 2, name);
            }
        }
        russian += (russian.empty() ? "" : "; ") + part;
    }
    const std::string text = Flattened(libpq);
    if (russian.empty()) {
        // libpq speaks the process's language where its translations are
        // installed: a text in Cyrillic is Russian already.
        const bool cyrillic = text.find("\xD0") != std::string::npos || text.find("\xD1") != std::string::npos;
        if (cyrillic) return text;
        russian = "ошибка сервера базы данных";
    }
    return text.empty() ? russian : russian + " (" + text + ")";
}

std::string PasswordFileHint(const std::string& passfile) {
    struct stat st {};
    if (passfile.empty() || stat(passfile.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) == 0) return {};
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return "Файл паролей «" + passfile + "» доступен не только владельцу (права " + mode +
           "), поэтому пароль из него не читается: выполните «chmod 600 " + passfile + "»";
}

}  // namespace ado::pg
