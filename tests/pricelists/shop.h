#pragma once
// A shop for one test: the sample catalogue in a folder of its own, found by
// the commands through the catalogue_folder setting of the test's own
// settings file (never the user's), and the commands run as a user runs them.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace pltest {

namespace fs = std::filesystem;

struct Run {
    int code = -1;
    std::string out, err;
};

class Shop {
public:
    Shop();
    ~Shop();
    Shop(const Shop&) = delete;
    Shop& operator=(const Shop&) = delete;

    // The catalogue's folder and file, and a folder for the test's other
    // files (the working folder the commands run in).
    const fs::path& Folder() const { return folder_; }
    fs::path File() const { return folder_ / "варбан.mdb"; }
    const fs::path& Work() const { return work_; }

    // Runs SQL on the catalogue file directly, as another program would.
    void Sql(const std::string& sql) const;
    // One value of a query on the file, as text ("∅" for NULL).
    std::string Value(const std::string& sql) const;
    // Sets the `database` setting (a server) or, with "", takes it away.
    void UseServer(const std::string& conninfo) const;
    // Makes `file` the catalogue: catalogue_folder names its folder.
    void UseFolder(const fs::path& folder) const;

    // Runs `command` (a path) with `args` in Work(), the test's settings in force.
    Run Command(const std::string& command, const std::vector<std::string>& args) const;

private:
    void WriteSettings(const std::string& server, const fs::path& folder) const;
    fs::path root_, folder_, work_;
    std::vector<std::pair<std::string, std::string>> savedEnvironment_;
};

// The message of what `f` throws, or "(no error)".
std::string Failure(const std::function<void()>& f);

// A file of tests/pricelists/files.
fs::path Fixture(const std::string& name);
std::string ReadAll(const fs::path& file);
// Counts non-overlapping occurrences of `needle` in `text`.
int Occurrences(const std::string& text, const std::string& needle);

}  // namespace pltest
