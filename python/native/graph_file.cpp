// The graph file format's one-pass reader and writer, and the graph rules they both check.
#include "graph_file.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <utility>

namespace kerfa_tools {

namespace {

constexpr std::uint64_t int64_max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
constexpr int max_digits = 19;  // the digits of the largest signed 64-bit integer
constexpr std::size_t read_buffer_bytes = std::size_t{1} << 20;
// Bytes kept readable past the parsed lines: a number is read eight bytes at a time, and the last
// line gets the newline it may lack.
constexpr std::size_t read_slack = 16;
constexpr std::size_t write_buffer_bytes = std::size_t{1} << 20;
constexpr std::size_t longest_header = 256;
// How many entries ahead the pairing walk asks for its random reads (memory latency over the work
// per entry).
constexpr std::size_t cursor_ahead = 32;
constexpr std::size_t mirror_ahead = 16;  // a longer header line declines (four fields fit easily)

// The bytes the format counts as spaces within a line (a newline ends the line).
bool is_space(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

constexpr std::array<bool, 256> space_bytes() {
    std::array<bool, 256> table{};
    for (const unsigned char c : {' ', '\t', '\r', '\v', '\f'}) {
        table[c] = true;
    }
    return table;
}
constexpr std::array<bool, 256> space_byte = space_bytes();

constexpr std::array<bool, 256> separator_bytes() {  // a space or the newline: where a number ends
    std::array<bool, 256> table = space_bytes();
    table['\n'] = true;
    return table;
}
constexpr std::array<bool, 256> separator_byte = separator_bytes();

// How many of the eight bytes from `p` (the first at the lowest address) are decimal digits before
// the first that is not, and their value. Byte by byte without
// carries between them: a digit has 3 in its high half and at most 9 in its low half.
struct Digits {
    unsigned count;
    std::uint64_t value;
};
Digits leading_digits(const char* p) {
    constexpr std::uint64_t ones = 0x0101010101010101;
    std::uint64_t chunk = 0;
    std::memcpy(&chunk, p, sizeof chunk);  // little-endian: the first byte lowest
    const std::uint64_t high = (chunk & (0xF0 * ones)) ^ (0x30 * ones);
    const std::uint64_t low = ((chunk & (0x0F * ones)) + 0x06 * ones) & (0x10 * ones);
    const std::uint64_t other = high | low;  // a byte of it nonzero where the byte is not a digit
    const std::uint64_t flag = (other | ((other & (0x7F * ones)) + 0x7F * ones)) & (0x80 * ones);
    const auto count = flag == 0 ? 8U : static_cast<unsigned>(__builtin_ctzll(flag)) / 8;
    if (count == 0) {
        return {0, 0};
    }
    // The digits moved to the top, below them zeros (leading zeros), then pairs, fours, eight.
    std::uint64_t x = ((chunk & (0x0F * ones)) << (8 * (8 - count)));
    x = (x * 10 + (x >> 8)) & 0x00FF00FF00FF00FF;
    x = (x * 100 + (x >> 16)) & 0x0000FFFF0000FFFF;
    x = (x * 10000 + (x >> 32)) & 0xFFFFFFFF;
    return {count, x};
}
bool is_digit(int c) { return c >= '0' && c <= '9'; }

// |weight| as an unsigned number: |-2^63| = 2^63 fits.
std::uint64_t magnitude(Weight weight) {
    const auto bits = static_cast<std::uint64_t>(weight);
    return weight < 0 ? 0 - bits : bits;
}

// Whether the absolute values add up to at most 2^63 - 1, the bound of kerfa's weight sums.
bool sums_fit(std::span<const Weight> weights) {
    std::uint64_t total = 0;
    for (const Weight weight : weights) {
        const std::uint64_t size = magnitude(weight);
        if (size > int64_max - total) {
            return false;
        }
        total += size;
    }
    return true;
}

// Vertex v's list and its weights (all 1 without edge weights) against the entries u -> v in the
// transposed copy: equal as multisets. Usually both come in the same order (sorted lists); else
// both are sorted as (id, weight) pairs, a copy of this one list.
template <class Index>
bool same_entries(std::span<const Id> ids, std::span<const Weight> weights, std::span<const Index> back_ids,
                  std::span<const Weight> back_weights) {
    bool equal = true;
    for (std::size_t i = 0; i < ids.size() && equal; ++i) {
        equal = static_cast<std::uint64_t>(ids[i]) == back_ids[i] && (weights.empty() || weights[i] == back_weights[i]);
    }
    if (equal) {
        return true;
    }
    std::vector<std::pair<std::uint64_t, Weight>> mine(ids.size());
    std::vector<std::pair<std::uint64_t, Weight>> theirs(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        mine[i] = {static_cast<std::uint64_t>(ids[i]), weights.empty() ? 1 : weights[i]};
        theirs[i] = {back_ids[i], weights.empty() ? 1 : back_weights[i]};
    }
    std::ranges::sort(mine);
    std::ranges::sort(theirs);
    return mine == theirs;
}

// Every entry u -> v of weight w matched by its own entry v -> u of weight w. Offsets and ids must
// be valid. The transposed copy lists, for each v, the u of every entry u -> v (u ascending, in one
// pass over the lists); the graph is symmetric exactly when each vertex's list and its transposed
// list hold the same (id, weight) pairs. A count of the entries pointing to each vertex, against
// its degree, settles most asymmetric graphs before the copy is made.
template <class Index>
bool symmetric(const GraphView& graph) {
    const std::size_t n = graph.n;
    const std::span<const Id> xadj = graph.xadj;
    const std::span<const Id> adjncy = graph.adjncy;
    const bool weighted = !graph.adjwgt.empty();
    std::vector<Id> next(n, 0);  // first the count of entries pointing to each vertex, then where the next goes
    for (const Id v : adjncy) {
        ++next[static_cast<std::size_t>(v)];
    }
    for (std::size_t v = 0; v < n; ++v) {
        if (next[v] != xadj[v + 1] - xadj[v]) {
            return false;
        }
        next[v] = xadj[v];
    }
    std::vector<Index> back_ids(adjncy.size());
    std::vector<Weight> back_weights(weighted ? adjncy.size() : 0);
    for (std::size_t u = 0; u < n; ++u) {
        for (auto e = static_cast<std::size_t>(xadj[u]); e < static_cast<std::size_t>(xadj[u + 1]); ++e) {
            const auto at = static_cast<std::size_t>(next[static_cast<std::size_t>(adjncy[e])]++);
            back_ids[at] = static_cast<Index>(u);
            if (weighted) {
                back_weights[at] = graph.adjwgt[e];
            }
        }
    }
    for (std::size_t v = 0; v < n; ++v) {
        const auto first = static_cast<std::size_t>(xadj[v]);
        const auto count = static_cast<std::size_t>(xadj[v + 1]) - first;
        const std::span<const Weight> weights = weighted ? graph.adjwgt.subspan(first, count) : std::span<const Weight>{};
        const std::span<const Weight> back = weighted ? std::span<const Weight>(back_weights).subspan(first, count)
                                                      : std::span<const Weight>{};
        if (!same_entries<Index>(adjncy.subspan(first, count), weights, std::span<const Index>(back_ids).subspan(first, count),
                                 back)) {
            return false;
        }
    }
    return true;
}

// The common case in one pass: every list sorted, and each entry u -> v with u < v matched, in
// ascending u, by the next entry of v's list below v, of the same weight. With sorted lists, v's
// entries below v are exactly its partners u < v in ascending order. So when u's turn comes, each
// of its entries u -> v above u writes (u, w) into the next slot of v's lower part (a cursor per
// vertex), and u's own lower part, which its lower partners have all written by then, must hold
// what they wrote: its cursor at its first entry above u, and the slots equal to its entries.
// Random writes (which the processor need not wait for) instead of random reads, and every check
// sequential. A cursor that runs past its vertex's lower part writes into slots that no one has
// read yet and fails at that vertex's turn, before any of them is read. True proves the pairing;
// false only means that this shortcut does not apply (unsorted lists, or parallel entries whose
// weights come in another order at the other end): the transposed check decides then.
template <class Index>
bool sorted_lists_pair_up(const GraphView& graph) {
    const std::size_t n = graph.n;
    const std::span<const Id> xadj = graph.xadj;
    const std::span<const Id> adjncy = graph.adjncy;
    const std::span<const Weight> adjwgt = graph.adjwgt;
    const bool weighted = !adjwgt.empty();
    const std::size_t entries = adjncy.size();
    // Filled before they are read, never zeroed first.
    const std::unique_ptr<Index[]> cursor(new Index[n]);               // NOLINT(*-avoid-c-arrays)
    const std::unique_ptr<Index[]> partner(new Index[entries]);        // NOLINT(*-avoid-c-arrays)
    const std::unique_ptr<Weight[]> partner_weight(new Weight[weighted ? entries : 0]);  // NOLINT(*-avoid-c-arrays)
    advise_huge_pages(cursor.get(), n * sizeof(Index));
    advise_huge_pages(partner.get(), entries * sizeof(Index));
    advise_huge_pages(partner_weight.get(), (weighted ? entries : 0) * sizeof(Weight));
    std::transform(xadj.begin(), xadj.end() - 1, cursor.get(), [](Id at) { return static_cast<Index>(at); });
    for (std::size_t u = 0; u < n; ++u) {
        const auto first = static_cast<std::size_t>(xadj[u]);
        const auto last = static_cast<std::size_t>(xadj[u + 1]);
        std::size_t e = first;
        for (; e < last && static_cast<std::size_t>(adjncy[e]) < u; ++e) {
            if (e > first && adjncy[e] < adjncy[e - 1]) {
                return false;
            }
        }
        if (static_cast<std::size_t>(cursor[u]) != e) {
            return false;
        }
        for (std::size_t lower = first; lower < e; ++lower) {
            if (static_cast<Id>(partner[lower]) != adjncy[lower] || (weighted && partner_weight[lower] != adjwgt[lower])) {
                return false;
            }
        }
        for (; e < last; ++e) {
            // The cursor is read and the slot written at random places: ask for both a few
            // entries ahead, the cursor first and its slot once the cursor is near.
            if (e + cursor_ahead < entries) {
                __builtin_prefetch(&cursor[static_cast<std::size_t>(adjncy[e + cursor_ahead])], 1);
            }
            if (e + mirror_ahead < entries) {
                const auto ahead = static_cast<std::size_t>(adjncy[e + mirror_ahead]);
                __builtin_prefetch(&partner[std::min(static_cast<std::size_t>(cursor[ahead]), entries - 1)], 1);
            }
            if (e > first && adjncy[e] < adjncy[e - 1]) {
                return false;
            }
            const auto slot = static_cast<std::size_t>(cursor[static_cast<std::size_t>(adjncy[e])]++);
            if (slot >= entries) {
                return false;
            }
            partner[slot] = static_cast<Index>(u);
            if (weighted) {
                partner_weight[slot] = adjwgt[e];
            }
        }
    }
    return true;
}

// Parses one header field of digits (at most 19 of them).
std::optional<std::uint64_t> field_value(const std::string& field) {
    if (field.empty() || field.size() > max_digits) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : field) {
        if (!is_digit(c)) {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

// Buffered output; every write error is kept until the end. A line is printed straight into the
// buffer once room for its longest form is made (`room`), so that each number costs no check of
// its own.
class Output {
public:
    static constexpr std::size_t longest_number = 20;  // "-9223372036854775808"

    explicit Output(std::FILE* file) : file_(file), buffer_(write_buffer_bytes) {}

    // Makes room for `bytes` in the buffer (flushing it, or growing it for a very long line) and
    // returns where to print them; `done` takes the end of what was printed.
    char* room(std::size_t bytes) {
        if (buffer_.size() - used_ < bytes) {
            flush();
            if (buffer_.size() < bytes) {
                buffer_.resize(bytes);
            }
        }
        return buffer_.data() + used_;
    }
    void done(const char* end) { used_ = static_cast<std::size_t>(end - buffer_.data()); }

    bool finish() {
        flush();
        return ok_;
    }

private:
    void flush() {
        if (used_ > 0 && std::fwrite(buffer_.data(), 1, used_, file_) != used_) {
            ok_ = false;
        }
        used_ = 0;
    }

    std::FILE* file_;
    std::vector<char> buffer_;
    std::size_t used_ = 0;
    bool ok_ = true;
};

// The decimal digits of 00 to 99, two bytes each: a number is printed two digits per step.
constexpr std::array<char, 200> digit_pairs() {
    std::array<char, 200> table{};
    for (std::size_t i = 0; i < 100; ++i) {
        table[2 * i] = static_cast<char>('0' + i / 10);
        table[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return table;
}
constexpr std::array<char, 200> digit_pair = digit_pairs();

constexpr std::array<std::uint64_t, 20> powers_of_ten() {
    std::array<std::uint64_t, 20> table{};
    table[0] = 1;
    for (std::size_t i = 1; i < table.size(); ++i) {
        table[i] = 10 * table[i - 1];
    }
    return table;
}
constexpr std::array<std::uint64_t, 20> power_of_ten = powers_of_ten();  // 10^0 to 10^19

// Prints `value` at `out` (room for Output::longest_number bytes) and returns the end.
char* print_unsigned(std::uint64_t value, char* out) {
    std::size_t digits = 1;
    while (digits < power_of_ten.size() && value >= power_of_ten[digits]) {
        ++digits;
    }
    char* end = out + digits;
    char* at = end;
    while (value >= 100) {
        const std::size_t pair = 2 * static_cast<std::size_t>(value % 100);
        value /= 100;
        at -= 2;
        at[0] = digit_pair[pair];
        at[1] = digit_pair[pair + 1];
    }
    if (value >= 10) {
        at -= 2;
        at[0] = digit_pair[2 * value];
        at[1] = digit_pair[2 * value + 1];
    } else {
        *--at = static_cast<char>('0' + value);
    }
    return end;
}

char* print_signed(std::int64_t value, char* out) {
    if (value < 0) {
        *out++ = '-';
    }
    return print_unsigned(magnitude(value), out);
}

}  // namespace

GraphFileReader::GraphFileReader(File file, std::uint64_t size)
    : file_(std::move(file)), size_(size), buffer_(read_buffer_bytes + read_slack) {}

bool GraphFileReader::refill() {
    filled_ = std::fread(buffer_.data(), 1, buffer_.size() - read_slack, file_.get());
    position_ = 0;
    if (filled_ == 0) {
        read_error_ = read_error_ || std::ferror(file_.get()) != 0;
        return false;
    }
    return true;
}

bool GraphFileReader::skip_line() {
    for (int c = next(); c != '\n'; c = next()) {
        if (c == -1) {
            return false;
        }
    }
    return true;
}

std::optional<Header> GraphFileReader::header() {
    int c = next();
    while (c == '%') {  // comment lines before the header
        if (!skip_line()) {
            return std::nullopt;
        }
        c = next();
    }
    std::vector<std::string> fields;
    std::size_t length = 0;
    bool in_field = false;
    for (; c != '\n' && c != -1; c = next()) {
        if (++length > longest_header) {
            return std::nullopt;
        }
        if (is_space(c)) {
            in_field = false;
            continue;
        }
        if (!is_digit(c)) {
            return std::nullopt;
        }
        if (!in_field) {
            fields.emplace_back();
            in_field = true;
        }
        fields.back().push_back(static_cast<char>(c));
    }
    if (fields.size() < 2 || fields.size() > 4) {
        return std::nullopt;
    }
    const std::optional<std::uint64_t> n = field_value(fields[0]);
    const std::optional<std::uint64_t> m = field_value(fields[1]);
    if (!n || !m || *n > size_ || *m > size_ / 2 || 2 * *m > size_) {
        return std::nullopt;
    }
    Header header{.n = *n, .m = *m};
    if (fields.size() > 2) {
        const std::string& fmt = fields[2];
        if (fmt.size() > 3 || fmt.find_first_not_of("01") != std::string::npos) {
            return std::nullopt;
        }
        const std::string digits = std::string(3 - fmt.size(), '0') + fmt;
        header.has_size = digits[0] == '1';
        header.has_vwgt = digits[1] == '1';
        header.has_adjwgt = digits[2] == '1';
    }
    if (fields.size() > 3 && field_value(fields[3]) != std::uint64_t{1}) {
        return std::nullopt;  // ncon 0 (no weights read) or several weights: the numpy reader's cases
    }
    return header;
}

bool GraphFileReader::body(const Header& header, const GraphSpans& out) {
    // The buffer holds whole lines: after each read, the lines up to its last newline are parsed,
    // and the partial line after it moves to the front for the next read to complete (a line
    // longer than the buffer doubles it).
    Progress progress;
    out.xadj[0] = 0;
    std::size_t kept = filled_ - position_;  // bytes after the header, already read
    std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(position_), buffer_.begin() + static_cast<std::ptrdiff_t>(filled_),
              buffer_.begin());
    for (;;) {
        if (kept == buffer_.size() - read_slack) {
            buffer_.resize(2 * kept + read_slack);
        }
        const std::size_t got = std::fread(buffer_.data() + kept, 1, buffer_.size() - read_slack - kept, file_.get());
        std::size_t held = kept + got;
        if (got == 0) {
            if (std::ferror(file_.get()) != 0) {
                read_error_ = true;
                return false;
            }
            if (held > 0 && buffer_[held - 1] != '\n') {
                buffer_[held++] = '\n';  // the last line's end, where the file has none
            }
            if (!parse_lines(buffer_.data(), buffer_.data() + held, header, out, progress)) {
                return false;
            }
            break;
        }
        std::size_t whole = held;  // the bytes up to and with the last newline
        while (whole > 0 && buffer_[whole - 1] != '\n') {
            --whole;
        }
        if (!parse_lines(buffer_.data(), buffer_.data() + whole, header, out, progress)) {
            return false;
        }
        std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(whole), buffer_.begin() + static_cast<std::ptrdiff_t>(held),
                  buffer_.begin());
        kept = held - whole;
    }
    if (progress.vertex < header.n || progress.entry != 2 * header.m) {
        return false;
    }
    const GraphView graph{.n = header.n,
                          .xadj = out.xadj,
                          .adjncy = out.adjncy,
                          .adjwgt = out.adjwgt,
                          .vwgt = out.vwgt,
                          .has_adjwgt = header.has_adjwgt,
                          .has_vwgt = header.has_vwgt};
    return pairs_are_valid(graph);  // the parse has checked the offsets and ids
}

bool GraphFileReader::parse_lines(const char* begin, const char* end, const Header& header, const GraphSpans& out,
                                  Progress& progress) const {
    const std::uint64_t n = header.n;
    const std::uint64_t entries = 2 * header.m;
    const std::uint64_t head = (header.has_size ? 1 : 0) + (header.has_vwgt ? 1 : 0);  // numbers before the first neighbour
    const std::uint64_t stride = header.has_adjwgt ? 2 : 1;
    std::uint64_t vertex = progress.vertex;
    std::uint64_t entry = progress.entry;
    const char* p = begin;
    while (p < end) {
        if (*p == '%') {  // a comment line, anywhere
            const void* newline = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
            p = newline == nullptr ? end : static_cast<const char*>(newline) + 1;
            continue;
        }
        const bool is_vertex_line = vertex < n;  // the lines after the n-th hold no number
        std::uint64_t count = 0;                 // numbers on this line
        for (;;) {
            while (space_byte[static_cast<unsigned char>(*p)]) {  // each line ends with its newline
                ++p;
            }
            if (*p == '\n') {
                break;
            }
            const bool negative = *p == '-';
            p += negative ? 1 : 0;
            // Up to eight digits in one step (most ids and weights), the rest of a longer number
            // digit by digit.
            const auto [short_count, short_value] = leading_digits(p);
            std::uint64_t size = short_value;
            std::ptrdiff_t length = short_count;
            p += short_count;
            if (short_count == 8) {
                for (; is_digit(*p) && length < max_digits + 1; ++p, ++length) {
                    size = size * 10 + static_cast<std::uint64_t>(*p - '0');  // 19 digits fit 64 bits
                }
            }
            if (length == 0 || length > max_digits || !separator_byte[static_cast<unsigned char>(*p)] ||
                size > int64_max + (negative ? 1 : 0) || !is_vertex_line) {
                return false;
            }
            const auto value = static_cast<std::int64_t>(negative ? 0 - size : size);  // two's complement
            if (count < head) {
                if (header.has_vwgt && count + 1 == head) {
                    out.vwgt[vertex] = value;
                }
            } else if ((count - head) % stride == 0) {  // a neighbour, 1-based
                if (value < 1 || static_cast<std::uint64_t>(value) > n || static_cast<std::uint64_t>(value) == vertex + 1 ||
                    entry == entries) {
                    return false;
                }
                out.adjncy[entry] = value - 1;
                entry += stride == 1 ? 1 : 0;
            } else {  // its edge weight
                out.adjwgt[entry++] = value;
            }
            ++count;
        }
        if (is_vertex_line) {
            if (count < head || (count - head) % stride != 0) {
                return false;
            }
            out.xadj[++vertex] = static_cast<Id>(entry);
        }
        ++p;  // past the newline
    }
    progress = {.vertex = vertex, .entry = entry};
    return true;
}

void advise_huge_pages(void* data, std::size_t bytes) noexcept {
    constexpr std::uintptr_t huge_page = std::uintptr_t{1} << 21;
    const auto start = reinterpret_cast<std::uintptr_t>(data);  // NOLINT(*-reinterpret-cast): an address, for madvise
    const std::uintptr_t first = (start + huge_page - 1) & ~(huge_page - 1);
    const std::uintptr_t last = (start + bytes) & ~(huge_page - 1);
    if (first < last) {
        (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);  // NOLINT(*-reinterpret-cast)
    }
}

bool graph_is_valid(const GraphView& graph) {
    const std::uint64_t n = graph.n;
    if (graph.xadj.size() != n + 1 || (graph.has_adjwgt && graph.adjwgt.size() != graph.adjncy.size()) ||
        (graph.has_vwgt && graph.vwgt.size() != n)) {
        return false;
    }
    if (graph.xadj[0] != 0 || static_cast<std::uint64_t>(graph.xadj[n]) != graph.adjncy.size()) {
        return false;
    }
    for (std::size_t u = 0; u < n; ++u) {
        if (graph.xadj[u + 1] < graph.xadj[u]) {
            return false;
        }
        for (auto e = static_cast<std::size_t>(graph.xadj[u]); e < static_cast<std::size_t>(graph.xadj[u + 1]); ++e) {
            const Id v = graph.adjncy[e];
            if (v < 0 || static_cast<std::uint64_t>(v) >= n || static_cast<std::size_t>(v) == u) {
                return false;
            }
        }
    }
    return pairs_are_valid(graph);
}

bool pairs_are_valid(const GraphView& graph) {
    const std::uint64_t n = graph.n;
    if (!sums_fit(graph.adjwgt) || !sums_fit(graph.vwgt)) {
        return false;
    }
    const bool narrow = n <= std::numeric_limits<std::uint32_t>::max() && graph.adjncy.size() <= std::numeric_limits<std::uint32_t>::max();
    if (narrow ? sorted_lists_pair_up<std::uint32_t>(graph) : sorted_lists_pair_up<std::uint64_t>(graph)) {
        return true;
    }
    return n <= std::numeric_limits<std::uint32_t>::max() ? symmetric<std::uint32_t>(graph) : symmetric<std::uint64_t>(graph);
}

bool write_graph_file(std::FILE* file, const GraphView& graph) {
    Output out(file);
    const bool vertex_weights = graph.has_vwgt;
    const bool edge_weights = graph.has_adjwgt;
    char* at = out.room(2 * Output::longest_number + 8);
    at = print_unsigned(graph.n, at);
    *at++ = ' ';
    at = print_unsigned(graph.adjncy.size() / 2, at);
    const std::string_view fmt = vertex_weights ? (edge_weights ? " 11" : " 10") : (edge_weights ? " 1" : "");
    at = std::copy(fmt.begin(), fmt.end(), at);
    *at++ = '\n';
    out.done(at);
    const std::size_t per_entry = (edge_weights ? 2 : 1) * (Output::longest_number + 1);  // each with its space
    for (std::size_t v = 0; v < graph.n; ++v) {
        const auto first = static_cast<std::size_t>(graph.xadj[v]);
        const auto last = static_cast<std::size_t>(graph.xadj[v + 1]);
        at = out.room((last - first) * per_entry + Output::longest_number + 2);
        const char* const start = at;
        if (vertex_weights) {
            at = print_signed(graph.vwgt[v], at);
        }
        for (std::size_t e = first; e < last; ++e) {
            if (at != start) {
                *at++ = ' ';
            }
            at = print_unsigned(static_cast<std::uint64_t>(graph.adjncy[e]) + 1, at);
            if (edge_weights) {
                *at++ = ' ';
                at = print_signed(graph.adjwgt[e], at);
            }
        }
        *at++ = '\n';
        out.done(at);
    }
    return out.finish();
}

}  // namespace kerfa_tools
