// Connections, queries and tables against small files in a temporary working
// directory: what opens, what fails and how the failure reads.

#include <fstream>

#include "fixture.h"

namespace {

using fixture::ExpectError;
using fixture::ShopTest;

// One string holds the awkward cases together: spaces around keys and values, upper-case keys that
// are looked up in lower case, a semicolon inside quotes, a doubled quote standing for one, and an
// empty part between two semicolons.
TEST(ConnectionString, KeysIgnoreCaseAndValuesMayBeQuoted) {
    const auto parts = ado::ParseConnectionString(
        " provider = Microsoft.Jet.OLEDB.4.0 ;DATA SOURCE=\"склад; 2.mdb\";Password='it''s';;Mode=Share Deny None;");
    EXPECT_EQ(parts.at("provider"), "Microsoft.Jet.OLEDB.4.0");
    EXPECT_EQ(parts.at("data source"), "склад; 2.mdb");
    EXPECT_EQ(parts.at("password"), "it's");
    EXPECT_EQ(parts.at("mode"), "Share Deny None");
    // A part without "=" is an error that quotes the part, rather than a key with an empty value.
    ExpectError([] { ado::ParseConnectionString("Provider=X;Data Source"); }, {"нет знака «=»", "Data Source"});
    ExpectError([] { ado::ParseConnectionString("Data Source='a.mdb"); }, {"не закрыта кавычка"});
}

TEST_F(ShopTest, ConnectFailuresNameTheFileAndKeepTheEngineMessage) {
    {
        // Both streams close at the end of this block, so the contents are on disk before any
        // connection opens the files.
        std::ofstream text(dir_ / "текст.mdb");
        text << "Это не база данных, а письмо поставщику длиной больше заголовка SQLite.\n";
        std::ofstream jet(dir_ / "access.mdb", std::ios::binary);
        // The explicit length of 20 is needed because the literal contains NUL bytes: without it
        // the string would end at the first byte and the file would lose its Jet signature. The
        // signature is what earns this file a different message from the plain text one.
        jet << std::string("\0\1\0\0Standard Jet DB\0", 20) << std::string(2048, '\0');
    }
    struct Case {
        std::string connectionString;
        std::vector<std::string> fragments;
    };
    // The rows follow the stages of connecting: no string at all, an unknown or absent provider,
    // no file name, then files that are missing or have the wrong contents. Where the engine is
    // reached, its English text must follow the Russian one in brackets.
    const Case cases[] = {
        {"", {"Не задана строка подключения", "ADOConnection1"}},
        {"Provider=SQLOLEDB;Data Source=варбан.mdb", {"Неизвестный поставщик данных «SQLOLEDB»"}},
        {"Data Source=варбан.mdb", {"не указан поставщик"}},
        {"Provider=Microsoft.Jet.OLEDB.4.0", {"не указан файл базы данных"}},
        {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=нет.mdb", {"«нет.mdb» не найден", "не удаётся открыть файл базы данных (unable to open database file)"}},
        {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=текст.mdb", {"«текст.mdb» не является базой данных", "файл не является базой данных (file is not a database)"}},
        {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=access.mdb", {"«access.mdb» повреждён или не является базой Access"}},
    };
    // One connection object serves all rows, so each failure must also leave it disconnected and
    // ready to take the next string.
    for (const auto& c : cases) {
        connection_->SetConnectionString(c.connectionString);
        ExpectError([&] { connection_->SetConnected(true); }, c.fragments);
        EXPECT_FALSE(connection_->Connected()) << c.connectionString;
    }
    // SQLite can create a database that does not exist when it opens one; a mistyped name must not
    // leave a new empty file behind.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "нет.mdb"));
}

// The connection string comes ready from the fixture, so the test only switches the connection on
// and off and checks that the state follows.
TEST_F(ShopTest, ConnectsByTheShopConnectionStringRelativeToTheWorkingDirectory) {
    connection_->SetConnected(true);
    EXPECT_TRUE(connection_->Connected());
    connection_->SetConnected(false);
    EXPECT_FALSE(connection_->Connected());
}

// A wrong name can surface in three places: in the SQL text, in a table's TableName, and in a
// field lookup on a data set that is already open. Each must name the culprit in Russian.
TEST_F(ShopTest, MissingTablesAndColumnsAreNamed) {
    ExpectError([&] { OpenQuery("Select * FROM Процессоры"); },
                {"Таблица «Процессоры» не найдена в файле «варбан.mdb» (no such table: Процессоры)"});
    ExpectError([&] { OpenQuery("Select Вес FROM Акустика"); }, {"Поле «Вес» не найдено", "no such column: Вес)"});
    ado::TADOTable table(nullptr);
    table.SetConnection(connection_);
    table.SetTableName("Процессоры");
    ExpectError([&] { table.Open(); }, {"Таблица «Процессоры» не найдена в файле «варбан.mdb»"});

    auto query = OpenQuery("Select * FROM Акустика");
    // The SQL was valid here, so no engine text is expected; the message names the data set that
    // was asked instead.
    ExpectError([&] { query->FieldValues("Вес"); }, {"Поле «Вес» не найдено", "ADOQuery1"});
}

// The catalogue opens its query on a connection that may have failed: the
// query must raise the connection's error, not open something else.
TEST_F(ShopTest, QueryOpensOnlyThroughAWorkingConnection) {
    // The same query object goes through every stage, from no connection to a working one, so an
    // earlier failure must not prevent the later open.
    ado::TADOQuery orphan(nullptr);
    orphan.SetName("ADOQuery1");
    orphan.SQL().Add("Select * FROM Акустика");
    ExpectError([&] { orphan.Open(); }, {"не задано подключение", "ADOQuery1"});

    orphan.SetConnection(connection_);
    connection_->SetConnectionString("");
    ExpectError([&] { orphan.Open(); }, {"Не задана строка подключения"});
    connection_->SetConnectionString("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=нет.mdb");
    ExpectError([&] { orphan.Open(); }, {"«нет.mdb» не найден"});
    EXPECT_FALSE(orphan.Active());

    connection_->SetConnectionString(fixture::kConnectionString);
    orphan.Open();  // connects on the way
    EXPECT_TRUE(connection_->Connected());
    EXPECT_EQ(orphan.RecordCount(), 6);
    // Disconnecting closes the data sets that are open on the connection, so the query has to be
    // opened again afterwards.
    connection_->SetConnected(false);
    EXPECT_FALSE(orphan.Active());
}

TEST_F(ShopTest, ChangingTheTextClosesTheQueryAndRereadsParameters) {
    auto query = OpenQuery("Select * FROM Акустика");
    ASSERT_TRUE(query->Active());
    // Any change to the SQL lines invalidates the open result, so clearing them is enough to close
    // the query.
    query->SQL().Clear();
    EXPECT_FALSE(query->Active());
    query->SQL().Add("Select * FROM Акустика");
    query->SQL().Add("WHERE Наименование LIKE :P ORDER BY Наименование");
    // The parameter list is rebuilt from the new text: the first line alone has no parameter, the
    // second brings in :P.
    ASSERT_EQ(query->Parameters().Count(), 1);
    // A parameter that was never given a value stops the open; running it as NULL would just find
    // nothing and hide the mistake.
    ExpectError([&] { query->Open(); }, {"Параметру «P»", "не задано значение"});
    ExpectError([&] { query->Parameters().ParamByName("Q"); }, {"Параметр «Q» не найден", "ADOQuery1"});
    // The lower-case "p" must find :P. The pattern then matches "Колонки Ель 2.0" and "колонки
    // ёлка", hence two rows.
    query->Parameters().ParamByName("p")->SetValue(std::string("%колонки%"));
    query->Open();
    EXPECT_EQ(query->RecordCount(), 2);
}

TEST_F(ShopTest, TableAndQueryNamesIgnoreLetterCase) {
    // SQLite by itself folds the case of ASCII letters only, so these Cyrillic spellings match
    // only if the data layer folds them.
    for (const char* name : {"Акустика", "акустика", "АКУСТИКА"}) {
        ado::TADOTable table(nullptr);
        table.SetConnection(connection_);
        table.SetTableName(name);
        table.Open();
        EXPECT_EQ(table.RecordCount(), 6) << name;
        auto query = OpenQuery(std::string("Select * FROM ") + name + " WHERE Код = 3");
        EXPECT_EQ(query->RecordCount(), 1) << name;
        EXPECT_EQ(query->FieldValues("наименование").AsText(), "Наушники O'Neill Студия");
        EXPECT_EQ(query->FieldValues("PHOTO").AsText(), "o.jpg");
        // The lookup ignores case, but the name handed back is the spelling stored in the table.
        EXPECT_EQ(query->FieldName(query->FieldIndex("цЕНА")), "Цена");
    }
}

// The search of the catalogue: a LIKE on the name with "%" + text + "%".
TEST_F(ShopTest, LikeFindsCyrillicRegardlessOfCase) {
    // A LIKE pattern and the Код values it must find, in ascending order.
    struct Case {
        std::string pattern;
        std::vector<std::string> codes;
    };
    // "_" must stand for one character, not one byte. The letter "о" takes two bytes in UTF-8, so
    // matching by bytes would swap the results of "к_лонки%" and "к__лонки%". "%%" is what an
    // empty search text turns into, and it finds every row.
    const Case cases[] = {
        {"%видео%", {"4"}},
        {"%КОЛОНКИ%", {"1", "2"}},
        {"%ель%", {"1", "6"}},
        {"%ЁЛКА%", {"2"}},
        {"%o'neill%", {"3"}},
        {"к_лонки%", {"1", "2"}},
        {"к__лонки%", {}},
        {"%2.0", {"1"}},
        {"%%", {"1", "2", "3", "4", "5", "6"}},
        {"%щщщ%", {}},
    };
    auto query = MakeQuery("Select * FROM Акустика WHERE Наименование LIKE :P ORDER BY Код");
    for (const auto& c : cases) {
        // The query is closed before its parameter changes, so each open runs with the new
        // pattern; the SQL text stays the same throughout.
        query->Close();
        query->Parameters().ParamByName("P")->SetValue(c.pattern);
        query->Open();
        EXPECT_EQ(Column(*query, "Код"), c.codes) << c.pattern;
    }
    // "!" makes the next character literal, so "%!.0" means "ends in .0" and finds only "Колонки
    // Ель 2.0".
    auto escaped = OpenQuery("Select * FROM Акустика WHERE Наименование LIKE '%!.0' ESCAPE '!'");
    EXPECT_EQ(Column(*escaped, "Код"), std::vector<std::string>{"1"});
    ExpectError([&] { OpenQuery("Select * FROM Акустика WHERE Наименование LIKE 'a' ESCAPE '!!'"); },
                {"ESCAPE expression must be a single character"});
}

TEST_F(ShopTest, OrderByUsesTheRussianOrder) {
    auto query = OpenQuery("Select * FROM Акустика ORDER BY Наименование");
    // Case is ignored and "ё" sorts with "е". "колонки ёлка" therefore precedes "Колонки Ель 2.0":
    // the words agree up to the third letter, where "к" comes before "ь". By code point "ё"
    // follows every other lower-case letter, and capitals would come before small letters.
    EXPECT_EQ(Column(*query, "Наименование"),
              (std::vector<std::string>{"Акустика Яр", "Видеокарта-шутка", "ЕЛЬ звуковая", "колонки ёлка",
                                        "Колонки Ель 2.0", "Наушники O'Neill Студия"}));
}

TEST_F(ShopTest, ReadingNeverChangesTheFile) {
    const std::string before = fixture::ReadBytes(dir_ / "варбан.mdb");
    {
        // The block goes through what a browsing user does: search, sort, move, start an edit and
        // abandon it, open a table, disconnect. Both data sets are gone before the bytes are
        // compared.
        auto query = OpenQuery("Select * FROM акустика WHERE Наименование LIKE '%к%' ORDER BY Наименование");
        query->SetSort("Цена DESC");
        query->Last();
        query->Edit();
        query->SetFieldValue("Цена", 1.0);
        // Cancel discards the new price, which must not have reached the file while the edit was
        // open.
        query->Cancel();
        query->Close();
        ado::TADOTable table(nullptr);
        table.SetConnection(connection_);
        table.SetTableName("мыши");
        table.Open();
        connection_->SetConnected(false);
    }
    EXPECT_EQ(fixture::ReadBytes(dir_ / "варбан.mdb"), before);
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) files.push_back(entry.path().filename());
    // The folder must hold the database alone: a journal or other side file left by the engine
    // would count as a change too.
    EXPECT_EQ(files, std::vector<std::string>{"варбан.mdb"});
}

TEST_F(ShopTest, PostWritesTheEditedRowAndOnlyWhenEditing) {
    auto query = OpenQuery("Select * FROM Акустика ORDER BY Наименование");
    ExpectError([&] { query->Post(); },
                {"Нет редактируемой записи: набор данных «ADOQuery1» не в режиме редактирования"});
    // Record numbers start at 0, so 2 is the third name in the Russian order, after "Акустика Яр"
    // and "Видеокарта-шутка".
    query->SetRecNo(2);  // ЕЛЬ звуковая, Код 6
    query->Edit();
    query->SetFieldValue("Количество", 41);
    query->SetFieldValue("Описание", std::string("Снова в продаже."));
    // The edited value can be read back before Post, from the row being edited.
    EXPECT_EQ(query->FieldValues("Количество"), ado::Variant(41));
    query->Post();
    EXPECT_EQ(query->State(), ado::TDataSetState::dsBrowse);
    EXPECT_EQ(query->FieldValues("Количество"), ado::Variant(41));

    rtl::TComponent owner(nullptr);
    // A second connection reads the row again, which shows that Post reached the file and not just
    // the first query's memory. `reread` is declared after `owner`, so it is destroyed before it.
    auto* other = new ado::TADOConnection(&owner);
    other->SetConnectionString(fixture::kConnectionString);
    ado::TADOQuery reread(nullptr);
    reread.SetConnection(other);
    reread.SQL().Add("Select * FROM Акустика WHERE Код = 6");
    reread.Open();
    EXPECT_EQ(reread.FieldValues("Количество"), ado::Variant(41));
    EXPECT_EQ(reread.FieldValues("Описание"), ado::Variant("Снова в продаже."));
    EXPECT_EQ(reread.FieldValues("Наименование"), ado::Variant("ЕЛЬ звуковая"));

    // A read-only connection refuses, naming the file.
    other->SetConnected(false);
    // The mode is set while disconnected and takes effect when reread.Open() connects again. Edit
    // and SetFieldValue still succeed; the refusal comes at Post, the first step that needs to
    // write.
    other->SetMode(ado::TConnectMode::cmRead);
    reread.Open();
    reread.Edit();
    reread.SetFieldValue("Количество", 0);
    ExpectError([&] { reread.Post(); }, {"Файл «варбан.mdb» открыт только для чтения"});
}

// Rows of a join cannot be written back by one key.
TEST_F(ShopTest, PostRefusesRowsWithoutOneTable) {
    // Двойная is computed as Цена * 2 and has no table column behind it. The edit is accepted in
    // memory, and only Post reports that it cannot be stored.
    auto query = OpenQuery("Select Наименование, Цена * 2 AS Двойная FROM Акустика");
    query->Edit();
    query->SetFieldValue("Двойная", 1);
    ExpectError([&] { query->Post(); }, {"нельзя сохранить", "ADOQuery1"});
}

TEST_F(ShopTest, LayoutCreatesConnectedComponents) {
    struct Form : rtl::TComponent {
        // The handler must be published before LoadLayout runs, because the layout refers to it by
        // name.
        Form() : TComponent(nullptr) { Publish("ADOQuery1AfterScroll", &Form::ADOQuery1AfterScroll); }
        void ADOQuery1AfterScroll(ado::TDataSet* dataSet) { scrolledTo.push_back(dataSet->RecNo()); }
        std::vector<int> scrolledTo;
    };
    ado::RegisterClasses();
    // ADOTable1 names DataSource1 before that component appears in the list, so references must
    // also resolve forwards. Active is set on the query alone, which makes loading the layout open
    // it.
    const rtl::LayoutValue layout = {
        {"class", "TForm2"},
        {"name", "Form2"},
        {"children",
         {{{"class", "TADOConnection"},
           {"name", "ADOConnection1"},
           {"properties",
            {{"ConnectionString", fixture::kConnectionString}, {"LoginPrompt", false}, {"Mode", "cmReadWrite"},
             {"Provider", "Microsoft.Jet.OLEDB.4.0"}}}},
          {{"class", "TADOQuery"},
           {"name", "ADOQuery1"},
           {"properties",
            {{"Connection", "ADOConnection1"}, {"CursorType", "ctStatic"}, {"SQL", rtl::LayoutValue::array({"Select * FROM Акустика"})},
             {"AfterScroll", "ADOQuery1AfterScroll"}, {"Active", true}}}},
          {{"class", "TADOTable"},
           {"name", "ADOTable1"},
           {"properties",
            {{"Connection", "ADOConnection1"}, {"CursorType", "ctStatic"}, {"TableName", "мыши"},
             {"MasterSource", "DataSource1"}}}},
          {{"class", "TDataSource"}, {"name", "DataSource1"}, {"properties", {{"DataSet", "ADOQuery1"}}}}}}};
    // The loader captures `layout` by reference, so the layout must stay alive until LoadLayout
    // has returned.
    rtl::TComponent::SetLayoutLoader([&](const std::string&) { return layout; });
    Form form;
    form.LoadLayout("Form2");
    auto* query = dynamic_cast<ado::TADOQuery*>(form.FindComponent("ADOQuery1"));
    auto* source = dynamic_cast<ado::TDataSource*>(form.FindComponent("DataSource1"));
    auto* table = dynamic_cast<ado::TADOTable*>(form.FindComponent("ADOTable1"));
    ASSERT_TRUE(query && source && table);
    EXPECT_EQ(source->DataSet(), query);
    EXPECT_EQ(table->MasterSource(), source);
    EXPECT_TRUE(query->Active());
    // Opening during the load must already fire the published handler, exactly once, on record 0.
    EXPECT_EQ(form.scrolledTo, std::vector<int>{0});
    table->Open();
    EXPECT_TRUE(table->IsEmpty());
}

TEST_F(ShopTest, ACursorOtherThanStaticIsRefusedNamingComponentAndProperty) {
    struct Form : rtl::TComponent {
        Form() : TComponent(nullptr) {}
    };
    ado::RegisterClasses();
    // ctStatic is the accepted control case; without it a loader that refused every cursor type
    // would pass.
    for (const char* cursor : {"ctStatic", "ctKeyset", "ctDynamic"}) {
        SCOPED_TRACE(cursor);
        const rtl::LayoutValue layout = {
            {"class", "TForm2"},
            {"name", "Form2"},
            {"children",
             {{{"class", "TADOQuery"}, {"name", "ADOQuery1"}, {"properties", {{"CursorType", cursor}}}}}}};
        rtl::TComponent::SetLayoutLoader([&](const std::string&) { return layout; });
        Form form;
        if (std::string(cursor) == "ctStatic") {
            EXPECT_NO_THROW(form.LoadLayout("Form2"));
            continue;
        }
        try {
            form.LoadLayout("Form2");
            // Reached only when LoadLayout did not throw; without this line an accepted layout
            // would pass unnoticed.
            ADD_FAILURE() << "the layout was accepted";
        } catch (const rtl::EComponentError& e) {
            for (const char* fragment : {"ADOQuery1", "CursorType", cursor})
                EXPECT_NE(e.Message().find(fragment), std::string::npos) << e.Message();
        }
    }
}


// A view of endless rows named like a category: the open stops at the result
// budget with an error naming the data set, the table and the file, instead of
// taking the machine's memory; the real categories still open, and a result
// just under the budget loads whole. The budget is lowered for the test so that
// it is met quickly; the defaults stay far above a shop's category.
TEST_F(ShopTest, AnEndlessResultStopsAtTheBudget) {
    // The recursion has no end condition, so the view keeps yielding rows for as long as anyone
    // reads: 1, 2, 3 and so on.
    fixture::Exec(dir_ / "варбан.mdb", R"(
        CREATE VIEW "Мониторы" AS WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM r)
            SELECT x AS "Код", 'Монитор ' || x AS "Наименование", x AS "Цена" FROM r;)");
    const ado::ResultBudget defaults = ado::CurrentResultBudget();
    // The budget is shared by all data sets, so it is reset in a destructor, which also runs when
    // the test is left early by an exception.
    struct Restore {
        ~Restore() { ado::SetResultBudget({}); }
    } restore;
    EXPECT_GE(defaults.rows, 1'000'000);
    EXPECT_GE(defaults.bytes, std::uint64_t{256} << 20);

    // Each row lowers one limit and gives 0 for the other, so the limit named in the message shows
    // which one stopped the read. 2u << 20 is 2,097,152 bytes, reported as "2 МБ".
    const struct {
        const char* what;
        ado::ResultBudget budget;
        std::string limit;
    } cases[] = {
        {"rows", {1000, 0}, "1000 строк"},
        {"bytes", {0, 2u << 20}, "2 МБ"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ado::SetResultBudget(c.budget);
        // Both a plain and a filtered query must stop. The second spells the view in lower case,
        // yet the message has to show the name as it was created.
        for (const char* sql : {"Select * FROM Мониторы", "Select * FROM мониторы WHERE Код > 0"})
            ExpectError([&] { OpenQuery(sql); },
                        {"Набор данных «ADOQuery1»", "таблица «Мониторы»", "файл «варбан.mdb»", c.limit});
        ado::TADOTable table(nullptr);
        table.SetName("ADOTable1");
        table.SetConnection(connection_);
        table.SetTableName("мониторы");
        // A table opens on its first row and reads the rest when they are
        // read: there the budget stops it.
        table.Open();
        EXPECT_EQ(table.FieldValues("Наименование").AsText(), "Монитор 1");
        ExpectError([&] { table.Last(); }, {"«ADOTable1»", "«Мониторы»", c.limit});
        // The lowered budget is still in force here: an ordinary table of six rows fits within
        // either limit.
        EXPECT_EQ(OpenQuery("Select * FROM Акустика")->RecordCount(), 6);
    }
    // The limit is inclusive: exactly 1000 rows load, and the 1001st raises the error.
    ado::SetResultBudget({1000, 0});
    EXPECT_EQ(OpenQuery("Select * FROM Мониторы LIMIT 1000")->RecordCount(), 1000);
    ExpectError([&] { OpenQuery("Select * FROM Мониторы LIMIT 1001"); }, {"1000 строк"});
    ado::SetResultBudget({});
    EXPECT_EQ(ado::CurrentResultBudget().rows, defaults.rows);
    EXPECT_EQ(ado::CurrentResultBudget().bytes, defaults.bytes);
}


TEST_F(ShopTest, TableOpensAtOnceAndReadsItsRowsWhenRead) {
    // SQLite accepts both views when they are created. The first fails once its missing table is
    // looked up, the second only when a row is computed, since '{' is not valid JSON.
    fixture::Exec(dir_ / "варбан.mdb",
                  "CREATE VIEW Пропавшая AS SELECT * FROM НетТакой;"
                  "CREATE VIEW Сломанная AS SELECT json('{') AS x;");
    struct Case {
        const char* table;
        int rows;
        const char* firstName;  // nullptr: no current row
    };
    const Case cases[] = {{"акустика", 6, "Колонки Ель 2.0"}, {"Мыши", 0, nullptr}};
    // A table, and a query of a whole table, which opens the same way.
    for (const bool asQuery : {false, true}) {
        for (const Case& c : cases) {
            std::unique_ptr<ado::TCustomADODataSet> data;
            if (asQuery) {
                data = MakeQuery(std::string("Select * FROM ") + c.table);
            } else {
                auto table = std::make_unique<ado::TADOTable>(nullptr);
                table->SetConnection(connection_);
                table->SetTableName(c.table);
                data = std::move(table);
            }
            std::vector<std::string> scrolled;  // the name each AfterScroll saw
            // Set before Open, because the open itself fires the event. Reading a field inside the
            // handler also shows that the first row is already available at that moment.
            data->AfterScroll = [&](ado::TDataSet* d) { scrolled.emplace_back(d->FieldValues("Наименование").AsText()); };
            data->Open();
            EXPECT_EQ(scrolled, c.firstName ? std::vector<std::string>{c.firstName} : std::vector<std::string>{}) << c.table;
            // Without rows there is no current record: the number is -1 and AfterScroll stays
            // silent, while the field names below are still known.
            EXPECT_EQ(data->RecNo(), c.firstName ? 0 : -1) << c.table;
            EXPECT_EQ(data->FieldIndex("Наименование"), 1) << c.table;
            EXPECT_EQ(data->RecordCount(), c.rows) << c.table;
            EXPECT_EQ(data->IsEmpty(), c.rows == 0) << c.table;
            // The remaining checks read rows, which the empty table does not have.
            if (!c.firstName) continue;
            EXPECT_EQ(data->Value(0, 0).AsInteger(), 1);
            data->Last();
            EXPECT_EQ(data->FieldValues("Код").AsInteger(), 6);
            // The dearest item is Код 6, so it heads the descending order as record 0. Sorting
            // must cover all six rows, not just the ones read so far.
            data->SetSort("Цена DESC");
            EXPECT_EQ(data->FieldValues("Код").AsInteger(), 6);
            EXPECT_EQ(data->RecNo(), 0);
            EXPECT_EQ(Column(*data, "Код"), (std::vector<std::string>{"6", "3", "1", "5", "2", "4"}));
        }
    }
    // What cannot be read fails at the open, not at the first read.
    for (const char* broken : {"Пропавшая", "Сломанная"}) {
        ado::TADOTable table(nullptr);
        table.SetConnection(connection_);
        table.SetTableName(broken);
        ExpectError([&] { table.Open(); }, {"варбан.mdb"});
        // A failed open must leave the table closed, not active with no rows.
        EXPECT_FALSE(table.Active()) << broken;
    }
}

}  // namespace
