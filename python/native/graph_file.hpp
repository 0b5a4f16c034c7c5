// The plain-text graph file format in one pass over its bytes: header, vertex lines, and the rules
// a graph must meet to be written or returned (kerfa_tools' fast path; no Python in here).
//
// Every function here either does its whole job or declines. A decline is not an error report: the
// caller then runs kerfa_tools' own reader or checker, which names the line, the vertex and the
// fault. So each rule below is the numpy reader's rule exactly, and anything unusual (a field it
// would refuse, ncon other than 1, a header beyond 64 bits) declines rather than guessing.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace kerfa_tools {

using Id = std::int64_t;      // vertex ids and offsets, as numpy's int64 holds them
using Weight = std::int64_t;  // edge and vertex weights

// What the header line says: n vertices, m edges, and what each vertex line holds.
struct Header {
    std::uint64_t n = 0;
    std::uint64_t m = 0;
    bool has_size = false;    // fmt 100: a vertex size first, read and skipped
    bool has_vwgt = false;    // fmt 10: then one vertex weight (ncon 1)
    bool has_adjwgt = false;  // fmt 1: each neighbour followed by its edge weight
};

// The arrays a reader fills, sized by the header: n + 1 offsets, 2m entries (and 2m edge weights
// with fmt 1, n vertex weights with fmt 10). The caller owns the memory.
struct GraphSpans {
    std::span<Id> xadj;
    std::span<Id> adjncy;
    std::span<Weight> adjwgt;  // empty without edge weights
    std::span<Weight> vwgt;    // empty without vertex weights
};

// A borrowed graph to check or write: CSR arrays with 0-based ids.
struct GraphView {
    std::uint64_t n = 0;
    std::span<const Id> xadj;
    std::span<const Id> adjncy;
    std::span<const Weight> adjwgt;  // empty without edge weights
    std::span<const Weight> vwgt;    // empty without vertex weights
    bool has_adjwgt = false;         // (an empty array of weights is still written as weights)
    bool has_vwgt = false;
};

struct FileCloser {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Reads a graph file through a buffer of its own: first the header, then, into arrays the caller
// sizes from it, the vertex lines.
class GraphFileReader {
public:
    // Takes over an open file of `size` bytes.
    GraphFileReader(File file, std::uint64_t size);

    // The header, or nothing to decline: no header line, a field the format refuses, ncon other
    // than 1, or counts that no file of this size can hold (each vertex line takes a byte, each
    // adjacency entry two), so that a header cannot make the caller allocate beyond the file.
    [[nodiscard]] std::optional<Header> header();

    // Parses the vertex lines into `out` (sized for `header`), then checks the graph's rules (ids
    // in range, no self-loop, every edge at both ends with one weight, m edges, weight sums); false
    // to decline. `failed_read()` tells a read error from a decline.
    [[nodiscard]] bool body(const Header& header, const GraphSpans& out);

    [[nodiscard]] bool failed_read() const noexcept { return read_error_; }

private:
    // Where the vertex lines' parse stands.
    struct Progress {
        std::uint64_t vertex = 0;  // vertex lines read
        std::uint64_t entry = 0;   // adjacency entries read
    };
    // Parses the whole lines in [begin, end) (the last one may lack its newline at the end of the
    // file); false to decline.
    bool parse_lines(const char* begin, const char* end, const Header& header, const GraphSpans& out,
                     Progress& progress) const;

    // The next byte, or -1 at the end of the file (or on a read error).
    int next() {
        if (position_ == filled_ && !refill()) {
            return -1;
        }
        return static_cast<unsigned char>(buffer_[position_++]);
    }
    bool refill();
    // Skips the rest of the current line; false at the end of the file.
    bool skip_line();

    File file_;
    std::uint64_t size_;
    std::vector<char> buffer_;
    std::size_t position_ = 0;
    std::size_t filled_ = 0;
    bool read_error_ = false;
};

// Asks the system to back the whole 2 MB pages within [data, data + bytes) by huge pages (a hint,
// where transparent huge pages are on for those who ask): a random walk over large arrays then
// misses the address translation cache far less, and the first touch faults once per 2 MB.
void advise_huge_pages(void* data, std::size_t bytes) noexcept;

// Whether the graph meets every rule that kerfa_tools.check enforces (offsets, ids, no self-loop,
// every entry u -> v of weight w matched by its own entry v -> u of weight w, weight sums), negative
// weights allowed. Borrows memory for a transposed copy of the ids and weights.
[[nodiscard]] bool graph_is_valid(const GraphView& graph);

// The rules of graph_is_valid beyond the offsets and ids, for a graph whose offsets and ids are
// known to be valid: weight sums, and every entry matched by its own mirror entry.
[[nodiscard]] bool pairs_are_valid(const GraphView& graph);

// Writes the graph in the file format (1-based ids; fmt 1, 10 or 11 with weights), exactly as
// kerfa_tools' own writer does. The graph must be valid. False on a write error (errno set).
[[nodiscard]] bool write_graph_file(std::FILE* file, const GraphView& graph);

}  // namespace kerfa_tools
