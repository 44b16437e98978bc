// libpq's texts in Russian (ado/pg/messages.h), as the common failures read.

#include "ado/pg/messages.h"

#include <gtest/gtest.h>

namespace {

TEST(ServerMessages, CommonFailuresReadInRussianWithLibpqsTextInBrackets) {
    const struct {
        const char* libpq;
        const char* russian;
    } cases[] = {
        {"connection to server at \"kassa\" (10.0.0.5), port 5432 failed: SSL SYSCALL error: EOF detected",
         "защищённое соединение с сервером оборвалось"},
        {"connection to server at \"kassa\" (10.0.0.5), port 5432 failed: Connection refused\n\tIs the server running on "
         "that host and accepting TCP/IP connections?",
         "сервер не принимает подключения"},
        {"connection to server on socket \"/run/postgresql/.s.PGSQL.5432\" failed: No such file or directory",
         "сервер не найден на этом компьютере"},
        {"could not translate host name \"kassa.shop.lan\" to address: Name or service not known",
         "имя сервера «kassa.shop.lan» не найдено в сети"},
        {"connection to server at \"kassa\" failed: server certificate for \"kassa.shop.lan\" does not match host name "
         "\"kassa\"",
         "сертификат сервера выдан на другое имя"},
        {"connection to server at \"kassa\" failed: root certificate file \"/etc/torvinka/root.crt\" does not exist\nEither "
         "provide the file or change sslmode to disable server certificate verification.",
         "нет файла корневого сертификата «/etc/torvinka/root.crt»"},
        {"connection to server at \"kassa\" failed: SSL error: certificate verify failed",
         "сертификат сервера не прошёл проверку"},
        {"connection to server at \"kassa\" failed: FATAL:  no pg_hba.conf entry for host \"10.0.0.9\", user \"terminal\", "
         "database \"torvinka\", no encryption",
         "сервер не разрешает такое подключение"},
        {"connection to server at \"kassa\" failed: FATAL:  database \"torvinka\" does not exist",
         "базы данных «torvinka» нет на сервере"},
        {"connection to server at \"kassa\" failed: FATAL:  role \"terminal\" does not exist",
         "пользователя «terminal» нет на сервере"},
        {"connection to server at \"kassa\" failed: FATAL:  permission denied for database \"torvinka\"\nDETAIL:  User does "
         "not have CONNECT privilege.",
         "нет прав"},
        {"server closed the connection unexpectedly\n\tThis probably means the server terminated abnormally\n\tbefore or "
         "while processing the request.",
         "сервер неожиданно закрыл соединение"},
        {"FATAL:  terminating connection due to administrator command", "сервер закрыл соединение по команде администратора"},
        {"connection to server at \"kassa\" failed: timeout expired", "сервер не ответил за отведённое время"},
        {"connection to server at \"kassa\" failed: FATAL:  the database system is starting up", "сервер ещё запускается"},
        {"ERROR:  cannot execute UPDATE in a read-only transaction", "подключение только читает"},
        {"something new entirely", "ошибка сервера базы данных"},
    };
    // One failure of a line is told once, not once per key it holds.
    for (const char* one : {"connection to server at \"kassa\" failed: SSL error: certificate verify failed",
                            "connection to server at \"kassa\" failed: root certificate file \"/r.crt\" does not exist\n"
                            "Either provide the file or change sslmode to disable server certificate verification."}) {
        const std::string message = ado::pg::ServerMessage(one);
        EXPECT_EQ(message.find(';'), std::string::npos) << message;
    }
    // libpq in a Russian locale: its text alone, not called unknown.
    const std::string russian = "подключиться к серверу через сокет \"/run/postgresql/.s.PGSQL.5432\" не удалось: что-то новое";
    EXPECT_EQ(ado::pg::ServerMessage(russian), russian);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.libpq);
        const std::string message = ado::pg::ServerMessage(c.libpq);
        EXPECT_EQ(message.rfind(c.russian, 0), 0u) << message;
        // libpq's own words follow in brackets, on one line.
        EXPECT_NE(message.find(" (" + std::string(c.libpq).substr(0, 20)), std::string::npos) << message;
        EXPECT_EQ(message.back(), ')') << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
    // Two failures in one text: both, in the order told.
    EXPECT_EQ(ado::pg::ServerMessage("FATAL:  password authentication failed for user \"terminal\"\npassword retrieved "
                                     "from file \"/home/kassa/.pgpass\"")
                  .rfind("сервер не принял пароль пользователя «terminal»; пароль взят из файла «/home/kassa/.pgpass» (", 0),
              0u);
}

}  // namespace
