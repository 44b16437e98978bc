#include "ado/dataset/loaded_rows.h"

#include <malloc.h>

#include <algorithm>
#include <cstring>
#include <future>
#include <limits>
#include <numeric>

namespace ado {

namespace {

// Order of storage classes: Null, numbers, text.
int TypeRank(const rtl::Variant& v) {
    if (v.IsNull()) return 0;
    if (v.IsText()) return 2;
    return 1;
}

int CompareNumbers(const rtl::Variant& a, const rtl::Variant& b) {
    if (a.IsInteger() && b.IsInteger()) return a.AsInteger() < b.AsInteger() ? -1 : a.AsInteger() > b.AsInteger();
    if (a.IsCurrency() && b.IsCurrency())
        return a.AsCurrency().scaled < b.AsCurrency().scaled ? -1 : a.AsCurrency().scaled > b.AsCurrency().scaled;
    // Mixed kinds: long double holds every int64 and every scaled currency exactly.
    const auto wide = [](const rtl::Variant& v) -> long double {
        if (v.IsInteger()) return static_cast<long double>(v.AsInteger());
        if (v.IsCurrency()) return static_cast<long double>(v.AsCurrency().scaled) / 10000.0L;
        return v.AsReal();
    };
    const long double x = wide(a), y = wide(b);
    return x < y ? -1 : x > y;
}

// A row's sort key: `length` bytes at `at` of a buffer of keys, and the
// eight of them that the sort is looking at now.
struct KeyEntry {
    std::uint64_t word;
    std::size_t at, length;
    int row;
};

// The key's bytes from `depth` on, eight of them, most significant first,
// zeros past its end. No key holds two zero bytes at an even offset (primary
// ranks are never 0; collation keys hold no zero byte), so a key that ends
// sorts before every longer one with the same beginning.
std::uint64_t WordAt(const std::string& keys, const KeyEntry& e, std::size_t depth) {
    std::uint64_t word = 0;
    for (std::size_t k = 0; k < 8; ++k)
        word = (word << 8) | (depth + k < e.length ? static_cast<unsigned char>(keys[e.at + depth + k]) : 0u);
    return word;
}

// Sorts entries whose keys agree on their first `depth` bytes (word holding
// the next eight) by their keys as bytes, shorter first, handing each run of
// equal keys to `ties`. A three-way radix quicksort on eight bytes at a time,
// the bytes held in the entries: keys that share long beginnings (product
// names that start alike) are read once per eight shared bytes, not at every
// comparison.
template <class Ties>
void SortByKey(const std::string& keys, KeyEntry* a, std::size_t n, std::size_t depth, const Ties& ties,
               const std::atomic<bool>& abandoned) {
    while (n > 1) {
        if (abandoned.load(std::memory_order_relaxed)) return;
        const std::uint64_t pivot = a[n / 2].word;
        const bool ended = a[n / 2].length < depth + 8;  // a zero pair or byte of padding in the word
        KeyEntry* less = std::partition(a, a + n, [&](const KeyEntry& e) { return e.word < pivot; });
        KeyEntry* more = std::partition(less, a + n, [&](const KeyEntry& e) { return e.word == pivot; });
        SortByKey(keys, a, static_cast<std::size_t>(less - a), depth, ties, abandoned);
        SortByKey(keys, more, static_cast<std::size_t>(a + n - more), depth, ties, abandoned);
        if (ended) {  // equal words where the keys end: the keys are equal
            ties(less, static_cast<std::size_t>(more - less));
            return;
        }
        a = less;
        n = static_cast<std::size_t>(more - less);
        depth += 8;
        for (std::size_t i = 0; i < n; ++i) a[i].word = WordAt(keys, a[i], depth);
    }
}

}  // namespace

int CompareValues(const rtl::Variant& a, const rtl::Variant& b) {
    const int ra = TypeRank(a), rb = TypeRank(b);
    if (ra != rb) return ra < rb ? -1 : 1;
    if (ra == 1) return CompareNumbers(a, b);
    if (ra == 2) return text::Compare(a.AsText(), b.AsText());
    return 0;
}

// Fewer rows index faster than a thread starts.
constexpr int kRowsWorthASecondThread = 20000;
// Below this many rows the memory a ranking frees is not worth a trim.
constexpr int kRowsWorthTrimming = 20000;

// Runs `build` on a thread of its own. What the thread allocates and frees on
// the way (keys, sort entries, a growing buffer) comes from an arena of the
// allocator's that the window's thread never reuses: it is handed back to the
// system before the thread ends, or the process would keep it for nothing.
template <class Build>
auto OnItsOwnThread(Build build) {
    return std::async(std::launch::async, [build = std::move(build)]() mutable {
        struct Trim {
            ~Trim() { malloc_trim(0); }
        } trim;
        return build();
    });
}

struct LoadedRows::ColumnIndex {
    bool ranked = false;
    std::vector<std::uint32_t> ranks;  // row -> rank
    std::vector<int> byRank;           // rows by (rank, row)
    std::uint32_t rankCount = 0;

    // The folded values, each followed by a NUL, in row order; offsets[r] is
    // where row r's value starts (offsets[Rows()] the end). Null rows hold an
    // empty value and are flagged.
    enum class Folded { NotBuilt, Built, NotText } folded = Folded::NotBuilt;
    std::string buffer;
    std::vector<std::uint32_t> offsets;
    std::vector<char> null;
};

LoadedRows::LoadedRows(CellStore cells) : cells_(std::move(cells)) {
    columns_.resize(static_cast<std::size_t>(std::max(cells_.Columns(), 0)));
}

LoadedRows::~LoadedRows() {
    abandoned_ = true;
    for (Preparation& p : preparing_) p.built.wait();
}

void LoadedRows::Prepare(int column, Use use) {
    if (column < 0 || column >= cells_.Columns() || columns_[static_cast<std::size_t>(column)]) return;
    if (Rows() == 0) return;
    for (const Preparation& p : preparing_)
        if (p.column == column) return;
    auto room = std::make_unique<ColumnIndex>();
    if (use == Use::Search) MakeFoldedRoom(column, *room);
    preparing_.push_back({column, OnItsOwnThread([this, column, use, index = std::move(room)]() mutable {
                              if (use == Use::Search && Rows() >= kRowsWorthASecondThread) {
                                  BuildSearchIndex(column, *index);
                              } else {
                                  if (use == Use::Search) BuildFolded(column, *index);
                                  BuildRanks(column, *index);
                              }
                              return std::move(index);
                          })});
}

bool LoadedRows::BuildSearchIndex(int column, ColumnIndex& index) const {
    // The room is made on the calling thread: memory taken on another thread
    // comes from an arena of its own and would not reuse what this one freed.
    MakeFoldedRoom(column, index);
    // The folded values and the ranks read only the cells and fill members of
    // their own, so they are built at once on two threads.
    std::future<bool> folded = OnItsOwnThread([this, column, &index] { return BuildFolded(column, index); });
    BuildRanks(column, index);
    return folded.get();
}

void LoadedRows::Await(int column) const {
    for (auto p = preparing_.begin(); p != preparing_.end();) {
        if (column >= 0 && p->column != column) {
            ++p;
            continue;
        }
        std::unique_ptr<ColumnIndex> index;
        try {
            index = p->built.get();
        } catch (...) {
            // Out of memory on the way, say: the index is built at its first
            // use, where a failure reaches the caller.
        }
        auto& slot = columns_[static_cast<std::size_t>(p->column)];
        if (index && !slot) slot = std::move(index);
        p = preparing_.erase(p);
    }
}

LoadedRows::ColumnIndex& LoadedRows::Index(int column) const {
    Await(column);
    auto& slot = columns_.at(static_cast<std::size_t>(column));
    if (!slot) slot = std::make_unique<ColumnIndex>();
    return *slot;
}

void LoadedRows::BuildRanks(int column, ColumnIndex& index) const {
    const int rows = Rows();
    std::vector<int>& order = index.byRank;
    order.resize(static_cast<std::size_t>(rows));
    std::iota(order.begin(), order.end(), 0);
    // equal(a, b) for neighbours in the sorted order.
    std::vector<char> startsRun(static_cast<std::size_t>(rows), 0);

    bool textOnly = true;
    for (int r = 0; r < rows && textOnly; ++r)
        if (const rtl::Variant& v = cells_.At(r, column); !v.IsText() && !v.IsNull()) textOnly = false;
    if (textOnly) {
        // Each text reduced once to a key, the keys sorted as bytes, kept in
        // one buffer (a string per row would cost an allocation each). For
        // text of ASCII and basic Cyrillic the key is the primary ranks, made
        // by table lookups, and the collator is asked only where two keys are
        // equal; any other text in the column makes every key a full
        // collation key.
        std::string keys;
        std::vector<std::size_t> at(static_cast<std::size_t>(rows) + 1);
        bool primary = true;
        for (int r = 0; r < rows && primary; ++r) {
            if (r % 4096 == 0 && abandoned_.load(std::memory_order_relaxed)) return;
            at[static_cast<std::size_t>(r)] = keys.size();
            if (const rtl::Variant& v = cells_.At(r, column); v.IsText()) primary = text::AppendPrimaryKey(v.AsText(), keys);
        }
        if (!primary) {
            keys.clear();
            for (int r = 0; r < rows; ++r) {
                if (r % 4096 == 0 && abandoned_.load(std::memory_order_relaxed)) return;
                at[static_cast<std::size_t>(r)] = keys.size();
                if (const rtl::Variant& v = cells_.At(r, column); v.IsText()) keys += text::SortKey(v.AsText());
            }
        }
        at[static_cast<std::size_t>(rows)] = keys.size();
        // Null rows first, in row order; the others sorted by key.
        std::vector<KeyEntry> entries;
        entries.reserve(static_cast<std::size_t>(rows));
        std::size_t nulls = 0;
        for (int r = 0; r < rows; ++r) {
            if (cells_.At(r, column).IsNull()) {
                order[nulls++] = r;
                continue;
            }
            const std::size_t from = at[static_cast<std::size_t>(r)];
            entries.push_back({0, from, at[static_cast<std::size_t>(r) + 1] - from, r});
            entries.back().word = WordAt(keys, entries.back(), 0);
        }
        // Equal keys: the collator decides where the keys are primary ranks.
        const auto tie = [&](const KeyEntry& a, const KeyEntry& b) {
            return primary ? text::Compare(cells_.At(a.row, column).AsText(), cells_.At(b.row, column).AsText()) : 0;
        };
        SortByKey(
            keys, entries.data(), entries.size(), 0,
            [&](KeyEntry* group, std::size_t n) {
                std::sort(group, group + n, [&](const KeyEntry& a, const KeyEntry& b) {
                    const int c = tie(a, b);
                    return c != 0 ? c < 0 : a.row < b.row;
                });
            },
            abandoned_);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            order[nulls + i] = entries[i].row;
            if (i == 0) {
                startsRun[nulls] = nulls > 0;
                continue;
            }
            const KeyEntry& a = entries[i - 1];
            const KeyEntry& b = entries[i];
            startsRun[nulls + i] = std::string_view(keys).substr(a.at, a.length) != std::string_view(keys).substr(b.at, b.length) || tie(a, b) != 0;
        }
    } else {
        std::stable_sort(order.begin(), order.end(),
                         [&](int a, int b) { return CompareValues(cells_.At(a, column), cells_.At(b, column)) < 0; });
        for (int i = 1; i < rows; ++i)
            startsRun[static_cast<std::size_t>(i)] =
                CompareValues(cells_.At(order[static_cast<std::size_t>(i - 1)], column),
                              cells_.At(order[static_cast<std::size_t>(i)], column)) != 0;
    }
    index.ranks.assign(static_cast<std::size_t>(rows), 0);
    std::uint32_t rank = 0;
    for (int i = 0; i < rows; ++i) {
        if (i > 0 && startsRun[static_cast<std::size_t>(i)]) ++rank;
        index.ranks[static_cast<std::size_t>(order[static_cast<std::size_t>(i)])] = rank;
    }
    index.rankCount = rows > 0 ? rank + 1 : 0;
    index.ranked = true;
    // The keys and sort entries just freed weigh several times the ranks kept,
    // and lie below them in the heap: handed back to the system now, or the
    // process would keep them resident.
    if (rows >= kRowsWorthTrimming) malloc_trim(0);
}

void LoadedRows::MakeFoldedRoom(int column, ColumnIndex& index) const {
    if (!index.offsets.empty()) return;
    const int rows = Rows();
    // Folding keeps the length of ASCII and Cyrillic, and a value is folded
    // into room for twice its length before it is trimmed.
    std::size_t total = 0, longest = 0;
    for (int r = 0; r < rows; ++r)
        if (const rtl::Variant& v = cells_.At(r, column); v.IsText()) {
            total += v.AsText().size() + 1;
            longest = std::max(longest, v.AsText().size());
        }
    index.buffer.reserve(total + static_cast<std::size_t>(rows) + 2 * longest + 8);
    index.offsets.assign(static_cast<std::size_t>(rows) + 1, 0);
    index.null.assign(static_cast<std::size_t>(rows), 0);
}

bool LoadedRows::BuildFolded(int column, ColumnIndex& index) const {
    if (index.folded != ColumnIndex::Folded::NotBuilt) return index.folded == ColumnIndex::Folded::Built;
    const int rows = Rows();
    index.folded = ColumnIndex::Folded::NotText;
    MakeFoldedRoom(column, index);
    std::string& buffer = index.buffer;
    std::vector<std::uint32_t>& offsets = index.offsets;
    std::vector<char>& null = index.null;
    const auto notText = [&] {
        std::string().swap(buffer);
        std::vector<std::uint32_t>().swap(offsets);
        std::vector<char>().swap(null);
        return false;
    };
    for (int r = 0; r < rows; ++r) {
        if (r % 4096 == 0 && abandoned_.load(std::memory_order_relaxed)) return notText();
        const rtl::Variant& v = cells_.At(r, column);
        if (!v.IsText() && !v.IsNull()) return notText();
        if (buffer.size() > std::numeric_limits<std::uint32_t>::max() / 2) return notText();  // offsets would overflow
        offsets[static_cast<std::size_t>(r)] = static_cast<std::uint32_t>(buffer.size());
        if (v.IsNull())
            null[static_cast<std::size_t>(r)] = 1;
        else
            text::AppendFoldSimple(v.AsText(), buffer);
        buffer += '\0';
    }
    offsets[static_cast<std::size_t>(rows)] = static_cast<std::uint32_t>(buffer.size());
    if (buffer.capacity() > buffer.size() + buffer.size() / 8) buffer.shrink_to_fit();  // grown past the room made
    index.folded = ColumnIndex::Folded::Built;
    return true;
}

const std::vector<std::uint32_t>& LoadedRows::Ranks(int column) const {
    ColumnIndex& index = Index(column);
    if (!index.ranked) BuildRanks(column, index);
    return index.ranks;
}

std::uint32_t LoadedRows::RankCount(int column) const {
    ColumnIndex& index = Index(column);
    if (!index.ranked) BuildRanks(column, index);
    return index.rankCount;
}

bool LoadedRows::HasRanks(int column) const {
    Await(column);
    const auto& slot = columns_.at(static_cast<std::size_t>(column));
    return slot && slot->ranked;
}

std::optional<std::vector<int>> LoadedRows::Search(int column, const text::LikePattern& pattern) const {
    ColumnIndex& index = Index(column);
    // The first search after a load needs both halves of the index.
    if (index.folded == ColumnIndex::Folded::NotBuilt && !index.ranked && Rows() >= kRowsWorthASecondThread &&
        !BuildSearchIndex(column, index))
        return std::nullopt;
    if (!BuildFolded(column, index)) return std::nullopt;
    if (!index.ranked) BuildRanks(column, index);
    const int rows = Rows();
    const std::string& buffer = index.buffer;
    const auto& offsets = index.offsets;
    std::vector<char> hit(static_cast<std::size_t>(rows), 0);
    std::size_t hits = 0;

    const std::optional<std::string> infix = pattern.Infix();
    if (infix && infix->find('\0') == std::string::npos) {
        if (infix->empty()) {
            for (int r = 0; r < rows; ++r) hits += hit[static_cast<std::size_t>(r)] = !index.null[static_cast<std::size_t>(r)];
        } else {
            // One pass of memmem over the whole buffer: the text holds no NUL,
            // so a hit never spans two values. After a hit the rest of its row
            // is skipped.
            const char* base = buffer.data();
            std::size_t from = 0;
            int row = 0;
            while (from < buffer.size()) {
                const void* found = memmem(base + from, buffer.size() - from, infix->data(), infix->size());
                if (!found) break;
                const auto at = static_cast<std::size_t>(static_cast<const char*>(found) - base);
                while (offsets[static_cast<std::size_t>(row) + 1] <= at) ++row;
                hit[static_cast<std::size_t>(row)] = 1;
                ++hits;
                from = offsets[static_cast<std::size_t>(row) + 1];
            }
        }
    } else {
        for (int r = 0; r < rows; ++r) {
            if (index.null[static_cast<std::size_t>(r)]) continue;
            const std::uint32_t begin = offsets[static_cast<std::size_t>(r)];
            const std::uint32_t end = offsets[static_cast<std::size_t>(r) + 1] - 1;  // before the NUL
            if (pattern.MatchesFolded(std::string_view(buffer).substr(begin, end - begin)))
                hits += hit[static_cast<std::size_t>(r)] = 1;
        }
    }

    std::vector<int> found;
    found.reserve(hits);
    if (hits == static_cast<std::size_t>(rows)) return index.byRank;
    for (int r : index.byRank)
        if (hit[static_cast<std::size_t>(r)]) found.push_back(r);
    return found;
}

void LoadedRows::Set(int row, int column, rtl::Variant value) {
    Await(-1);  // the cells change: no thread may be reading them
    cells_.At(row, column) = std::move(value);
    columns_.at(static_cast<std::size_t>(column)).reset();
}

int ResultSet::RowCount() const { return shared ? static_cast<int>(rows.size()) : cells.Rows(); }

const rtl::Variant& ResultSet::At(int row, int column) const {
    return shared ? shared->Cells().At(rows[static_cast<std::size_t>(row)], column) : cells.At(row, column);
}

}  // namespace ado
