#pragma once
// An import as the command and the program make it: read the file and plan
// against the catalogue (the report), then, if asked, write the plan.

#include <cstdio>
#include <memory>
#include <string>

#include "pricelists/price_list.h"

namespace pricelists {

class Catalogue;

struct ImportOptions {
    const catalogue::Category* category = nullptr;
    std::string sheet;
    bool strict = false;  // a single refused line writes nothing
    // What the report says at its end before Apply: how to write.
    std::string dryRunNote = "Пробный прогон: ничего не записано. Чтобы записать, запустите с ключом --apply.\n";
};

class Import {
public:
    // Reads `file` and plans it against the catalogue FindCatalogue() names,
    // connected for writing. Progress lines go to `progress` (may be null)
    // for lists of more than a few thousand lines. Raises EPriceListFile for
    // the file, an Access catalogue (with the command that converts it) or a
    // missing catalogue; the data layer's errors as they come.
    Import(const std::string& file, const ImportOptions& options, std::FILE* progress);
    ~Import();

    const Plan& Planned() const { return plan_; }
    // The report of the plan, and of the write once Apply ran.
    std::string Report() const;
    bool Refused() const { return plan_.Count(Action::Kind::Refused) > 0; }

    // Writes every added and changed line in one transaction, each update on
    // the condition that its product still holds what the report showed: a
    // product changed or deleted since is refused (its line says so) and the
    // rest written, or, with options.strict, nothing is. With options.strict
    // a line refused already writes nothing either. Returns whether it wrote.
    bool Apply();

private:
    ImportOptions options_;
    std::FILE* progress_;
    std::unique_ptr<Catalogue> catalogue_;
    Plan plan_;
    std::string outcome_;
};

}  // namespace pricelists
