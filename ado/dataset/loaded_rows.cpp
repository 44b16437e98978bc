#include "ado/dataset/loaded_rows.h"

#include <malloc.h>

#include <algorithm>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <limits>
#include <numeric>
#include <thread>
#include <type_traits>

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

// A row's sort key: `length` bytes at `key` (in a buffer of keys), and the
// eight of them that the sort is looking at now.
struct KeyEntry {
    std::uint64_t word;
    const char* key;
    std::size_t length;
    int row;
    std::string_view Key() const { return {key, length}; }
};

// The key's bytes from `depth` on, eight of them, most significant first,
// zeros past its end. No key holds two zero bytes at an even offset (primary
// ranks are never 0; collation keys hold no zero byte), so a key that ends
// sorts before every longer one with the same beginning.
std::uint64_t WordAt(const KeyEntry& e, std::size_t depth) {
    std::uint64_t word = 0;
    for (std::size_t k = 0; k < 8; ++k)
        word = (word << 8) | (depth + k < e.length ? static_cast<unsigned char>(e.key[depth + k]) : 0u);
    return word;
}

// Sorts entries whose keys agree on their first `depth` bytes (word holding
// the next eight) by their keys as bytes, shorter first, handing each run of
// equal keys to `ties`. A three-way radix quicksort on eight bytes at a time,
// the bytes held in the entries: keys that share long beginnings (product
// names that start alike) are read once per eight shared bytes, not at every
// comparison.
template <class Ties>
void SortByKey(KeyEntry* a, std::size_t n, std::size_t depth, const Ties& ties, const std::atomic<bool>& stop) {
    while (n > 1) {
        if (stop.load(std::memory_order_relaxed)) return;
        const std::uint64_t pivot = a[n / 2].word;
        const bool ended = a[n / 2].length < depth + 8;  // a zero pair or byte of padding in the word
        KeyEntry* less = std::partition(a, a + n, [&](const KeyEntry& e) { return e.word < pivot; });
        KeyEntry* more = std::partition(less, a + n, [&](const KeyEntry& e) { return e.word == pivot; });
        SortByKey(a, static_cast<std::size_t>(less - a), depth, ties, stop);
        SortByKey(more, static_cast<std::size_t>(a + n - more), depth, ties, stop);
        if (ended) {  // equal words where the keys end: the keys are equal
            ties(less, static_cast<std::size_t>(more - less));
            return;
        }
        a = less;
        n = static_cast<std::size_t>(more - less);
        depth += 8;
        for (std::size_t i = 0; i < n; ++i) a[i].word = WordAt(a[i], depth);
    }
}

// Numbers as 64-bit keys whose unsigned order is CompareNumbers's: integers
// and currency on one scale (integers times 10,000), or reals, with integers
// among them only where a double holds them exactly. nullopt for a column
// whose numbers cannot all be so mapped (reals with currency, a NaN, an
// integer too large for the scale), which is left to CompareValues. Null rows
// get no key; `null` flags them. `stop` ends the work early, with nullopt.
std::optional<std::vector<std::uint64_t>> NumberKeys(const CellStore& cells, int column, std::vector<char>& null,
                                                     const std::atomic<bool>& stop) {
    const int rows = cells.Rows();
    constexpr std::uint64_t kSign = std::uint64_t{1} << 63;
    constexpr std::int64_t kScale = 10000;
    constexpr std::int64_t kExactInDouble = std::int64_t{1} << 53;
    bool reals = false, scaled = false;
    for (int r = 0; r < rows; ++r) {
        if (r % 4096 == 0 && stop.load(std::memory_order_relaxed)) return std::nullopt;
        const rtl::Variant& v = cells.At(r, column);
        if (v.IsText()) return std::nullopt;
        reals = reals || v.IsReal();
        scaled = scaled || v.IsCurrency();
    }
    if (reals && scaled) return std::nullopt;
    std::vector<std::uint64_t> keys(static_cast<std::size_t>(rows), 0);
    null.assign(static_cast<std::size_t>(rows), 0);
    for (int r = 0; r < rows; ++r) {
        if (r % 4096 == 0 && stop.load(std::memory_order_relaxed)) return std::nullopt;
        const rtl::Variant& v = cells.At(r, column);
        std::uint64_t& key = keys[static_cast<std::size_t>(r)];
        if (v.IsNull()) {
            null[static_cast<std::size_t>(r)] = 1;
        } else if (reals) {
            double d;
            if (v.IsReal()) {
                d = v.AsReal();
            } else {
                const std::int64_t i = v.AsInteger();
                if (i > kExactInDouble || i < -kExactInDouble) return std::nullopt;
                d = static_cast<double>(i);
            }
            if (d != d) return std::nullopt;  // NaN compares equal to everything
            if (d == 0) d = 0;                // -0 and 0 are one value
            const std::uint64_t bits = std::bit_cast<std::uint64_t>(d);
            key = bits & kSign ? ~bits : bits | kSign;
        } else {
            std::int64_t i = v.IsCurrency() ? v.AsCurrency().scaled : v.AsInteger();
            if (scaled && v.IsInteger()) {
                if (i > std::numeric_limits<std::int64_t>::max() / kScale ||
                    i < std::numeric_limits<std::int64_t>::min() / kScale)
                    return std::nullopt;
                i *= kScale;
            }
            key = static_cast<std::uint64_t>(i) ^ kSign;
        }
    }
    return keys;
}

// Sorts `rows` by keys[row], stable: a least significant digit radix sort
// of (key, row) pairs, eleven bits a pass, passes on which every key agrees
// skipped. `stop` ends it between passes, the rows unsorted.
void RadixSortRows(std::vector<int>& rows, const std::vector<std::uint64_t>& keys, const std::atomic<bool>& stop) {
    constexpr int kBits = 11;
    constexpr std::size_t kBuckets = std::size_t{1} << kBits;
    std::vector<std::pair<std::uint64_t, int>> pairs(rows.size()), other(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) pairs[i] = {keys[static_cast<std::size_t>(rows[i])], rows[i]};
    std::vector<std::size_t> count(kBuckets);
    for (int shift = 0; shift < 64; shift += kBits) {
        if (stop.load(std::memory_order_relaxed)) return;
        std::fill(count.begin(), count.end(), 0);
        for (const auto& p : pairs) ++count[(p.first >> shift) & (kBuckets - 1)];
        if (std::find(count.begin(), count.end(), pairs.size()) != count.end()) continue;
        std::size_t at = 0;
        for (std::size_t& c : count) at += std::exchange(c, at);
        for (const auto& p : pairs) other[count[(p.first >> shift) & (kBuckets - 1)]++] = p;
        pairs.swap(other);
    }
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = pairs[i].second;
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
// That comes after the answer: whoever waits for the answer (a post, a
// search) does not wait for the memory to be handed back too. Without `trim`
// the thread leaves that to another (a thread that ends while a load goes on
// would hand back the memory the load is about to reuse, and hold the
// allocator's locks meanwhile).
template <class Build>
auto OnItsOwnThread(Build build, bool trim = true) {
    using Answer = decltype(build());
    std::promise<Answer> promise;
    std::future<Answer> answer = promise.get_future();
    std::thread([build = std::move(build), promise = std::move(promise), trim]() mutable {
        try {
            if constexpr (std::is_void_v<Answer>) {
                build();
                promise.set_value();
            } else {
                promise.set_value(build());
            }
        } catch (...) {
            promise.set_exception(std::current_exception());
        }
        if (trim) malloc_trim(0);
    }).detach();
    return answer;
}

namespace {

// Runs part(i) for each i below `parts`, the first on this thread and the
// others on threads of their own, and returns once all have.
template <class Work>
void InParts(int parts, const Work& part) {
    std::vector<std::future<void>> others;
    for (int i = 1; i < parts; ++i) others.push_back(OnItsOwnThread([&part, i] { part(i); }));
    part(0);
    for (auto& other : others) other.get();
}

// Merges the sorted runs `a` and `b` into `out` in `pieces` side by side:
// each piece of the output is merged on its own, its start split between
// the runs by a binary search (where the merge's path crosses it). `less` is
// a strict order in which no two entries are equal, so the split is exact.
template <class Less>
void MergeInPieces(const std::vector<KeyEntry>& a, const std::vector<KeyEntry>& b, std::vector<KeyEntry>& out,
                   int pieces, const Less& less) {
    const std::size_t n = a.size() + b.size();
    out.resize(n);
    // How many of `a` the first p entries of the output hold.
    const auto split = [&](std::size_t p) {
        std::size_t lo = p > b.size() ? p - b.size() : 0, hi = std::min(p, a.size());
        while (lo < hi) {
            const std::size_t i = lo + (hi - lo) / 2;
            if (less(a[i], b[p - i - 1]))
                lo = i + 1;
            else
                hi = i;
        }
        return lo;
    };
    const auto at = [](const std::vector<KeyEntry>& v, std::size_t i) { return v.begin() + static_cast<std::ptrdiff_t>(i); };
    InParts(pieces, [&](int k) {
        const std::size_t p0 = n * static_cast<std::size_t>(k) / static_cast<std::size_t>(pieces);
        const std::size_t p1 = n * static_cast<std::size_t>(k + 1) / static_cast<std::size_t>(pieces);
        const std::size_t i0 = split(p0), i1 = split(p1);
        std::merge(at(a, i0), at(a, i1), at(b, p0 - i0), at(b, p1 - i1), out.begin() + static_cast<std::ptrdiff_t>(p0),
                   less);
    });
}

// A column's ranking is cut into parts of at least this many rows, and no
// more parts than this (each a thread while it is keyed and sorted).
constexpr int kRowsPerPart = 10000;
constexpr int kMostParts = 4;

// Rows `from` to `to` of a text column, keyed: their keys in one buffer, an
// entry for each row that is not Null, the Null rows apart.
struct Part {
    int from = 0, to = 0;
    bool primary = true;  // the keys are primary ranks (AppendPrimaryKey)
    std::string keys;
    std::vector<KeyEntry> entries;
    std::vector<int> nulls;
    std::vector<std::size_t> at;  // where each entry's key starts, until Seal
};

// Keys row `r`, holding `v`, into `part`: its primary ranks (`primary`) or its
// full collation key. False, the part unchanged, for a text that has no
// primary key.
bool KeyRow(Part& part, int r, const rtl::Variant& v, bool primary) {
    if (v.IsNull()) {
        part.nulls.push_back(r);
        return true;
    }
    const std::size_t start = part.keys.size();
    if (!primary)
        part.keys += text::SortKey(v.AsText());
    else if (!text::AppendPrimaryKey(v.AsText(), part.keys))
        return false;
    part.at.push_back(start);
    part.entries.push_back({0, nullptr, part.keys.size() - start, r});
    return true;
}

// Points `part`'s entries at their keys, once the buffer has stopped growing.
void Seal(Part& part) {
    for (std::size_t i = 0; i < part.entries.size(); ++i) {
        part.entries[i].key = part.keys.data() + part.at[i];
        part.entries[i].word = WordAt(part.entries[i], 0);
    }
    std::vector<std::size_t>().swap(part.at);
}

// Keys `part`'s rows by their primary ranks (`primary`) or full collation
// keys. A text that has no primary key leaves part.primary false and the
// part unfinished; so does `stop`.
void MakeKeys(const CellStore& cells, int column, bool primary, Part& part, const std::atomic<bool>& stop) {
    part.primary = primary;
    part.keys.clear();
    part.entries.clear();
    part.nulls.clear();
    part.at.clear();
    for (int r = part.from; r < part.to; ++r) {
        if (r % 4096 == 0 && stop.load(std::memory_order_relaxed)) return;
        if (!KeyRow(part, r, cells.At(r, column), primary)) {
            part.primary = false;
            return;
        }
    }
    Seal(part);
}

// Sorts a sealed part's entries by key, equal keys by `tie` and then by row.
template <class Tie>
void SortPart(Part& part, const Tie& tie, const std::atomic<bool>& stop) {
    SortByKey(
        part.entries.data(), part.entries.size(), 0,
        [&](KeyEntry* group, std::size_t n) {
            std::sort(group, group + n, [&](const KeyEntry& a, const KeyEntry& b) {
                const int c = tie(a, b);
                return c != 0 ? c < 0 : a.row < b.row;
            });
        },
        stop);
}

// Merges sorted runs into one: in pairs, the pairs side by side and each pair
// in pieces (`threads` in all), until one run is left.
template <class Less>
std::vector<KeyEntry> MergeRuns(std::vector<std::vector<KeyEntry>> runs, int threads, const Less& before) {
    if (runs.empty()) return {};
    while (runs.size() > 1) {
        std::vector<std::vector<KeyEntry>> merged((runs.size() + 1) / 2);
        const int pieces = std::max(1, threads / static_cast<int>(merged.size()));
        InParts(static_cast<int>(merged.size()), [&](int i) {
            const std::size_t a = 2 * static_cast<std::size_t>(i);
            if (a + 1 == runs.size()) {
                merged[static_cast<std::size_t>(i)] = std::move(runs[a]);
                return;
            }
            MergeInPieces(runs[a], runs[a + 1], merged[static_cast<std::size_t>(i)], pieces, before);
            std::vector<KeyEntry>().swap(runs[a]);
            std::vector<KeyEntry>().swap(runs[a + 1]);
        });
        runs = std::move(merged);
    }
    return std::move(runs.front());
}

}  // namespace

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

struct LoadedRows::SortedParts {
    std::deque<Part> parts;  // in row order, each row in one of them
    bool primary = true;
    int threads = 1;  // for their merge
};

namespace {

// A column's values folded into one buffer (ColumnIndex's folded half).
struct FoldedValues {
    std::string buffer;
    std::vector<std::uint32_t> offsets;
    std::vector<char> null;
};

// An IndexAhead's parts: as many rows each as a thread sorts in the time
// the load takes to step through about as many more.
constexpr int kAheadPartRows = 131072;
// Its threads start once the load has passed this many rows.
constexpr int kAheadStartRows = 4 * 4096;

}  // namespace

struct IndexAhead::Work {
    std::mutex mutex;
    std::condition_variable more;  // rows added, the load ended or the work stopped
    bool ended = false;            // under the mutex
    std::atomic<bool> stop{false};
    bool started = false, failed = false;  // the loader's
    std::future<bool> keying;
    LoadedRows::SortedParts sorted;
    std::vector<std::future<void>> sorts;  // the keying thread's

    // Hands each added cell, in row order, to each(row, cell), waiting for
    // the loader, until every row is handed (true), or each says false or the
    // work stops (false).
    template <class Each>
    bool Follow(const IndexAhead& ahead, const Chunk* chunk, const Each& each) {
        int row = 0;
        for (;;) {
            const int added = ahead.published_.load(std::memory_order_acquire);
            for (; row < added; ++row) {
                if (row % kChunkRows == 0) {
                    if (row > 0) chunk = chunk->next;
                    if (stop.load(std::memory_order_relaxed)) return false;
                }
                if (!each(row, *chunk->cells[row % kChunkRows])) return false;
            }
            std::unique_lock lock(mutex);
            more.wait(lock, [&] {
                return stop.load(std::memory_order_relaxed) || ended ||
                       ahead.published_.load(std::memory_order_acquire) > row;
            });
            if (stop.load(std::memory_order_relaxed)) return false;
            if (ended && ahead.published_.load(std::memory_order_acquire) == row) return true;
        }
    }
};

IndexAhead::IndexAhead(int column) : column_(column), work_(std::make_unique<Work>()) {
    chunks_.push_back(std::make_unique<Chunk>());
    last_ = chunks_.back().get();
}

IndexAhead::~IndexAhead() { Stop(); }

void IndexAhead::NextChunk() {
    chunks_.push_back(std::make_unique<Chunk>());
    last_->next = chunks_.back().get();  // before the row that the threads reach it by is published
    last_ = last_->next;
    Work& work = *work_;
    if (!work.started && !work.failed && added_ >= kAheadStartRows) {
        try {
            Start();
        } catch (...) {
            // No thread to be had: the column is indexed after the load, as
            // without this; the load goes on.
            Stop();
            work.started = false;
            work.failed = true;
        }
    }
    std::lock_guard lock(work.mutex);
    work.more.notify_all();
}

// The threads run while the load goes on, so none of them trims the
// allocator's arenas (OnItsOwnThread): the Prepare that finishes the index
// does, after the load. The keys alone are made behind the load: one thread
// more, folding the values, slowed the load by up to a sixth.
void IndexAhead::Start() {
    Work& work = *work_;
    work.started = true;
    const Chunk* first = chunks_.front().get();
    work.keying = OnItsOwnThread([this, first] {
        Work& w = *work_;
        // Seals and sorts a keyed part, with the cells of its rows for the
        // collator's ties: the rows are still arriving, so the part cannot
        // reach them through the store.
        const auto sortPart = [&w](Part& part, const std::vector<const rtl::Variant*>& cells) {
            Seal(part);
            SortPart(
                part,
                [&part, &cells](const KeyEntry& a, const KeyEntry& b) {
                    return text::Compare(cells[static_cast<std::size_t>(a.row - part.from)]->AsText(),
                                         cells[static_cast<std::size_t>(b.row - part.from)]->AsText());
                },
                w.stop);
        };
        // The sorts sort parts of `w` with `sortPart`: whatever happens,
        // they end before this does.
        struct Joined {
            std::vector<std::future<void>>& sorts;
            ~Joined() {
                for (auto& sort : sorts)
                    if (sort.valid()) sort.wait();
            }
        } joined{w.sorts};
        std::vector<const rtl::Variant*> cells;  // of the part being keyed
        const bool done = w.Follow(*this, first, [&](int row, const rtl::Variant& v) {
            if (row % kAheadPartRows == 0) {
                if (row > 0) {
                    Part& full = w.sorted.parts.back();
                    w.sorts.push_back(OnItsOwnThread(
                        [&sortPart, &full, texts = std::exchange(cells, {})] { sortPart(full, texts); }, false));
                }
                w.sorted.parts.emplace_back().from = row;
            }
            Part& part = w.sorted.parts.back();
            part.to = row + 1;
            cells.push_back(&v);
            return (v.IsText() || v.IsNull()) && KeyRow(part, row, v, true);
        });
        if (done && !w.sorted.parts.empty()) sortPart(w.sorted.parts.back(), cells);
        for (auto& sort : w.sorts) sort.get();
        w.sorted.threads = std::min(static_cast<int>(w.sorted.parts.size()), 2 * kMostParts);
        return done && !w.stop.load();
    }, false);
}

void IndexAhead::End() {
    ended_ = true;
    Work& work = *work_;
    std::lock_guard lock(work.mutex);
    work.ended = true;
    work.more.notify_all();
}

void IndexAhead::Stop() {
    Work& work = *work_;
    {
        std::lock_guard lock(work.mutex);
        work.stop = true;
        work.more.notify_all();
    }
    if (work.keying.valid()) work.keying.wait();
}

LoadedRows::LoadedRows(CellStore cells, std::shared_ptr<IndexAhead> ahead)
    : cells_(std::move(cells)),
      stop_(std::make_unique<std::atomic<bool>[]>(static_cast<std::size_t>(std::max(cells_.Columns(), 0)))),
      ahead_(std::move(ahead)) {
    columns_.resize(static_cast<std::size_t>(std::max(cells_.Columns(), 0)));
}

LoadedRows::~LoadedRows() {
    for (int c = 0; c < cells_.Columns(); ++c) stop_[static_cast<std::size_t>(c)] = true;
    if (ahead_) {
        IndexAhead::Work& work = *ahead_->work_;
        std::lock_guard lock(work.mutex);
        work.stop = true;
        work.more.notify_all();
    }
    for (Preparation& p : preparing_) p.built.wait();
}

std::unique_ptr<LoadedRows::ColumnIndex> LoadedRows::FinishAhead(int column) const {
    IndexAhead::Work& work = *ahead_->work_;
    auto index = std::make_unique<ColumnIndex>();
    // The folded values are made now, in parts side by side, while the keys
    // are merged: folding behind the load as well would slow the load more
    // than it saves here.
    std::future<void> folded = OnItsOwnThread([this, column, &index] { BuildFoldedInParts(column, *index); }, false);
    struct Joined {
        std::future<void>& folded;
        ~Joined() {
            if (folded.valid()) folded.wait();
        }
    } joined{folded};
    const bool keyed = work.keying.get();
    BuildRanks(column, *index, keyed ? &work.sorted : nullptr);
    std::deque<Part>().swap(work.sorted.parts);
    // The rows' cells as handed over: the load is over, and the threads too.
    std::vector<std::unique_ptr<IndexAhead::Chunk>>().swap(ahead_->chunks_);
    folded.get();
    return index;
}

void LoadedRows::BuildFoldedInParts(int column, ColumnIndex& index) const {
    const int rows = Rows();
    const int parts = std::clamp(rows / kRowsPerPart, 1, kMostParts);
    const std::atomic<bool>& stop = stop_[static_cast<std::size_t>(column)];
    std::vector<FoldedValues> part(static_cast<std::size_t>(parts));
    std::vector<char> text(static_cast<std::size_t>(parts), 1);
    InParts(parts, [&](int i) {
        const int from = static_cast<int>(static_cast<std::int64_t>(rows) * i / parts);
        const int to = static_cast<int>(static_cast<std::int64_t>(rows) * (i + 1) / parts);
        FoldedValues& f = part[static_cast<std::size_t>(i)];
        f.offsets.reserve(static_cast<std::size_t>(to - from));
        f.null.reserve(static_cast<std::size_t>(to - from));
        for (int r = from; r < to; ++r) {
            if (r % 4096 == 0 && stop.load(std::memory_order_relaxed)) return;
            const rtl::Variant& v = cells_.At(r, column);
            if (!v.IsText() && !v.IsNull()) {
                text[static_cast<std::size_t>(i)] = 0;
                return;
            }
            f.offsets.push_back(static_cast<std::uint32_t>(f.buffer.size()));
            f.null.push_back(v.IsNull());
            if (v.IsText()) text::AppendFoldSimple(v.AsText(), f.buffer);
            f.buffer += '\0';
        }
    });
    if (stop.load(std::memory_order_relaxed)) return;  // left to be built at its first use
    std::size_t total = 0;
    for (const FoldedValues& f : part) total += f.buffer.size();
    if (std::find(text.begin(), text.end(), 0) != text.end() || total > std::numeric_limits<std::uint32_t>::max() / 2) {
        index.folded = ColumnIndex::Folded::NotText;  // as BuildFolded finds it
        return;
    }
    // The parts joined, each part's offsets moved by what comes before it.
    index.buffer.reserve(total);
    index.offsets.reserve(static_cast<std::size_t>(rows) + 1);
    index.null.reserve(static_cast<std::size_t>(rows));
    for (FoldedValues& f : part) {
        const auto base = static_cast<std::uint32_t>(index.buffer.size());
        for (std::uint32_t at : f.offsets) index.offsets.push_back(base + at);
        index.buffer += f.buffer;
        index.null.insert(index.null.end(), f.null.begin(), f.null.end());
        f = FoldedValues();
    }
    index.offsets.push_back(static_cast<std::uint32_t>(index.buffer.size()));
    index.folded = ColumnIndex::Folded::Built;
}

void LoadedRows::Prepare(int column, Use use) {
    if (column < 0 || column >= cells_.Columns() || columns_[static_cast<std::size_t>(column)]) return;
    if (Rows() == 0) return;
    for (const Preparation& p : preparing_)
        if (p.column == column) return;
    // The load built most of it already, from the same rows.
    if (use == Use::Search && ahead_ && ahead_->column_ == column && ahead_->work_->started &&
        ahead_->ended_ && ahead_->added_ == Rows()) {
        preparing_.push_back({column, OnItsOwnThread([this, column] { return FinishAhead(column); })});
        return;
    }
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

void LoadedRows::BuildRanks(int column, ColumnIndex& index, SortedParts* sorted) const {
    const std::atomic<bool>& stop = stop_[static_cast<std::size_t>(column)];
    if (stop.load(std::memory_order_relaxed)) return;  // before taking any room
    const int rows = Rows();
    std::vector<int>& order = index.byRank;
    order.resize(static_cast<std::size_t>(rows));
    std::iota(order.begin(), order.end(), 0);
    // equal(a, b) for neighbours in the sorted order.
    std::vector<char> startsRun(static_cast<std::size_t>(rows), 0);

    bool textOnly = true;
    for (int r = 0; r < rows && textOnly && !sorted; ++r)
        if (const rtl::Variant& v = cells_.At(r, column); !v.IsText() && !v.IsNull()) textOnly = false;
    if (textOnly) {
        // Each text reduced once to a key, the keys sorted as bytes, kept in
        // one buffer per part (a string per row would cost an allocation
        // each). For text of ASCII and basic Cyrillic the key is the primary
        // ranks, made by table lookups, and the collator is asked only where
        // two keys are equal; any other text in the column makes every key a
        // full collation key. A large column is cut into parts of
        // consecutive rows, each keyed and sorted on a thread of its own,
        // and the sorted parts are merged: the work stays near linear in
        // the rows instead of growing with the cache misses of one sort.
        // A load that keyed and sorted the parts while its rows arrived
        // (IndexAhead) leaves the merge alone.
        SortedParts cut;
        if (!sorted) {
            const int parts = std::clamp(rows / kRowsPerPart, 1, kMostParts);
            for (int i = 0; i < parts; ++i) {
                Part& p = cut.parts.emplace_back();
                p.from = static_cast<int>(static_cast<std::int64_t>(rows) * i / parts);
                p.to = static_cast<int>(static_cast<std::int64_t>(rows) * (i + 1) / parts);
            }
            cut.threads = parts;
        }
        std::deque<Part>& part = sorted ? sorted->parts : cut.parts;
        const int parts = static_cast<int>(part.size());
        if (!sorted) {
            InParts(parts, [&](int i) { MakeKeys(cells_, column, true, part[static_cast<std::size_t>(i)], stop); });
            cut.primary = std::all_of(part.begin(), part.end(), [](const Part& p) { return p.primary; });
            if (!cut.primary)
                InParts(parts, [&](int i) { MakeKeys(cells_, column, false, part[static_cast<std::size_t>(i)], stop); });
        }
        const bool primary = sorted ? sorted->primary : cut.primary;
        if (stop.load(std::memory_order_relaxed)) return;
        // Equal keys: the collator decides where the keys are primary ranks.
        const auto tie = [&](const KeyEntry& a, const KeyEntry& b) {
            return primary ? text::Compare(cells_.At(a.row, column).AsText(), cells_.At(b.row, column).AsText()) : 0;
        };
        const auto before = [&](const KeyEntry& a, const KeyEntry& b) {
            if (const int c = a.Key().compare(b.Key()); c != 0) return c < 0;
            const int c = tie(a, b);
            return c != 0 ? c < 0 : a.row < b.row;
        };
        if (!sorted) InParts(parts, [&](int i) { SortPart(part[static_cast<std::size_t>(i)], tie, stop); });
        if (stop.load(std::memory_order_relaxed)) return;
        std::vector<std::vector<KeyEntry>> runs;
        for (Part& p : part) runs.push_back(std::move(p.entries));
        const int threads = sorted ? sorted->threads : cut.threads;
        const std::vector<KeyEntry> entries = MergeRuns(std::move(runs), threads, before);
        // Null rows first, in row order; the others by key, in pieces side
        // by side (neighbours' keys lie anywhere in the parts' buffers).
        std::size_t nulls = 0;
        for (const Part& p : part)
            for (int r : p.nulls) order[nulls++] = r;
        if (!entries.empty()) startsRun[nulls] = nulls > 0;
        InParts(threads, [&](int k) {
            const std::size_t n = entries.size();
            const std::size_t from = n * static_cast<std::size_t>(k) / static_cast<std::size_t>(threads);
            const std::size_t to = n * static_cast<std::size_t>(k + 1) / static_cast<std::size_t>(threads);
            for (std::size_t i = from; i < to; ++i) {
                order[nulls + i] = entries[i].row;
                if (i == 0) continue;
                const KeyEntry& a = entries[i - 1];
                const KeyEntry& b = entries[i];
                startsRun[nulls + i] = a.Key() != b.Key() || tie(a, b) != 0;
            }
        });
    } else if (std::vector<char> null; const auto keys = NumberKeys(cells_, column, null, stop)) {
        // Null rows first, in row order; the numbers by key, stable.
        std::vector<int> numbers;
        numbers.reserve(static_cast<std::size_t>(rows));
        std::size_t nulls = 0;
        for (int r = 0; r < rows; ++r)
            if (null[static_cast<std::size_t>(r)])
                order[nulls++] = r;
            else
                numbers.push_back(r);
        RadixSortRows(numbers, *keys, stop);
        std::copy(numbers.begin(), numbers.end(), order.begin() + static_cast<std::ptrdiff_t>(nulls));
        for (std::size_t i = 0; i < numbers.size(); ++i)
            startsRun[nulls + i] = i == 0 ? nulls > 0
                                          : (*keys)[static_cast<std::size_t>(numbers[i - 1])] !=
                                                (*keys)[static_cast<std::size_t>(numbers[i])];
    } else if (!stop.load(std::memory_order_relaxed)) {
        std::stable_sort(order.begin(), order.end(),
                         [&](int a, int b) { return CompareValues(cells_.At(a, column), cells_.At(b, column)) < 0; });
        for (int i = 1; i < rows; ++i)
            startsRun[static_cast<std::size_t>(i)] =
                CompareValues(cells_.At(order[static_cast<std::size_t>(i - 1)], column),
                              cells_.At(order[static_cast<std::size_t>(i)], column)) != 0;
    }
    if (stop.load(std::memory_order_relaxed)) return;  // the order is unfinished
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
        if (r % 4096 == 0 && stop_[static_cast<std::size_t>(column)].load(std::memory_order_relaxed)) return notText();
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
    // The column's cell changes: no thread may be reading the column. What
    // is being built for it would be dropped below, so its work is told to
    // stop and waited for only until it does. The other columns' work reads
    // only their own cells, and goes on.
    auto& built = columns_.at(static_cast<std::size_t>(column));
    std::atomic<bool>& stop = stop_[static_cast<std::size_t>(column)];
    stop = true;
    Await(column);
    stop = false;
    cells_.At(row, column) = std::move(value);
    built.reset();
}

int ResultSet::RowCount() const { return shared ? static_cast<int>(rows.size()) : cells.Rows(); }

const rtl::Variant& ResultSet::At(int row, int column) const {
    return shared ? shared->Cells().At(rows[static_cast<std::size_t>(row)], column) : cells.At(row, column);
}

}  // namespace ado
