// The tables of cases that the C++ and the Python suites share (tests/cases/*.json), read by a
// small reader of the JSON they use: objects, arrays, strings, null and integers of up to 64 bits
// either side of zero.
#pragma once

#include <cstdint>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/graph.hpp"
#include "graphs.hpp"

namespace kerfa::test {

// Parses a whole case file into a tree of values that the tests then read through typed accessors.
// Parsing is recursive descent: one cursor is passed by reference through the static helpers, and
// each helper leaves it just past what it consumed. A value fills only the fields its kind uses,
// and an accessor for another kind throws instead of converting. Malformed text, a wrong kind and
// a missing member all surface as std::runtime_error, so a broken case file stops the test that
// reads it.
class Json {
public:
    enum class Kind { null, integer, string, array, object };

    [[nodiscard]] Kind kind() const { return kind_; }
    [[nodiscard]] bool is_null() const { return kind_ == Kind::null; }

    // Sign and magnitude are stored apart, so the full unsigned range up to 2^64 - 1 is readable
    // here, while i64() applies its own narrower limit.
    [[nodiscard]] std::uint64_t u64() const {
        expect(Kind::integer, "an integer");
        if (negative_) throw std::runtime_error("case file: " + std::to_string(magnitude_) + " below 0 as a count");
        return magnitude_;
    }
    [[nodiscard]] std::int64_t i64() const {
        expect(Kind::integer, "an integer");
        constexpr std::uint64_t limit = std::uint64_t{1} << 63;
        // The negative side reaches one further: a magnitude of 2^63 is accepted with a minus sign
        // and refused without one.
        if (magnitude_ > (negative_ ? limit : limit - 1)) {
            throw std::runtime_error("case file: integer outside the signed 64-bit range");
        }
        // The negation is done unsigned, where it wraps. For magnitude 2^63, 0 - 2^63 is 2^63
        // again, which converts to the lowest signed value; negating it as a signed number would
        // overflow.
        return negative_ ? static_cast<std::int64_t>(0 - magnitude_) : static_cast<std::int64_t>(magnitude_);
    }
    [[nodiscard]] const std::string& str() const {
        expect(Kind::string, "a string");
        return text_;
    }
    [[nodiscard]] const std::vector<Json>& items() const {
        expect(Kind::array, "an array");
        return items_;
    }
    // A linear search in file order, so the first of two members with the same name wins. An
    // absent member throws; a member that is present but null is returned.
    [[nodiscard]] const Json& operator[](std::string_view key) const {
        expect(Kind::object, "an object");
        for (const auto& [name, value] : members_) {
            if (name == key) return value;
        }
        throw std::runtime_error("case file: no member \"" + std::string(key) + "\"");
    }

    // An array of integers, as unsigned or signed 64-bit values.
    [[nodiscard]] std::vector<std::uint64_t> u64s() const {
        std::vector<std::uint64_t> out;
        for (const Json& item : items()) out.push_back(item.u64());
        return out;
    }
    [[nodiscard]] std::vector<std::int64_t> i64s() const {
        std::vector<std::int64_t> out;
        for (const Json& item : items()) out.push_back(item.i64());
        return out;
    }

    // Only white space may follow the value: "1 2" fails at the 2.
    [[nodiscard]] static Json parse(std::string_view text) {
        std::size_t at = 0;
        Json value = parse_value(text, at);
        skip_space(text, at);
        if (at != text.size()) fail(text, at, "text after the value");
        return value;
    }

private:
    void expect(Kind kind, const char* what) const {
        if (kind_ != kind) throw std::runtime_error(std::string("case file: expected ") + what);
    }

    [[noreturn]] static void fail(std::string_view text, std::size_t at, const std::string& what) {
        std::size_t line = 1;
        // Lines are counted from the newlines before the cursor, starting at 1. The bound on the
        // text size allows for a cursor at the very end.
        for (std::size_t i = 0; i < at && i < text.size(); ++i) line += text[i] == '\n' ? 1 : 0;
        throw std::runtime_error("case file, line " + std::to_string(line) + ": " + what);
    }

    static void skip_space(std::string_view text, std::size_t& at) {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\n' || text[at] == '\r' || text[at] == '\t')) ++at;
    }

    // The cursor must stand on the opening quote, which is skipped unchecked, and ends one past
    // the closing quote.
    static std::string parse_string(std::string_view text, std::size_t& at) {
        std::string out;
        ++at;  // the opening quote
        while (at < text.size() && text[at] != '"') {
            if (text[at] == '\\') {
                ++at;
                // Only an escaped quote or backslash is known. The escaped character is appended
                // below in the same turn, so an escaped quote never reaches the loop condition
                // that would end the string.
                if (at >= text.size() || (text[at] != '"' && text[at] != '\\')) fail(text, at, "unknown escape");
            }
            out += text[at++];
        }
        if (at >= text.size()) fail(text, at, "unterminated string");
        ++at;
        return out;
    }

    // Each nesting level of the text takes one recursive call. White space before the value is
    // skipped here, white space after it is left to the caller.
    static Json parse_value(std::string_view text, std::size_t& at) {
        skip_space(text, at);
        if (at >= text.size()) fail(text, at, "a value is missing");
        Json value;
        const char c = text[at];
        if (c == '{' || c == '[') {
            const bool object = c == '{';
            value.kind_ = object ? Kind::object : Kind::array;
            ++at;
            skip_space(text, at);
            // Empty containers are settled before the loop, which always demands an element. A
            // trailing comma therefore fails: in "[1,]" the closing bracket is read as the start
            // of a value and refused.
            if (at < text.size() && text[at] == (object ? '}' : ']')) {
                ++at;
                return value;
            }
            while (true) {
                if (object) {
                    skip_space(text, at);
                    if (at >= text.size() || text[at] != '"') fail(text, at, "a member name is missing");
                    std::string name = parse_string(text, at);
                    skip_space(text, at);
                    if (at >= text.size() || text[at] != ':') fail(text, at, "':' is missing");
                    ++at;
                    // Members are appended without a check for repeated names.
                    value.members_.emplace_back(std::move(name), parse_value(text, at));
                } else {
                    value.items_.push_back(parse_value(text, at));
                }
                skip_space(text, at);
                if (at < text.size() && text[at] == ',') {
                    ++at;
                    continue;
                }
                if (at < text.size() && text[at] == (object ? '}' : ']')) {
                    ++at;
                    return value;
                }
                fail(text, at, "',' or the closing bracket is missing");
            }
        }
        if (c == '"') {
            value.kind_ = Kind::string;
            value.text_ = parse_string(text, at);
            return value;
        }
        // substr shortens its result near the end of the text, so this cannot read past it. The
        // kind is already null by default.
        if (text.substr(at, 4) == "null") {
            at += 4;
            return value;
        }
        value.kind_ = Kind::integer;
        value.negative_ = c == '-';
        at += value.negative_ ? 1 : 0;
        const std::size_t first = at;
        // Reading stops at the first character that is no digit. "1.5" yields 1 here, and the
        // caller then fails on the point.
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            const auto digit = static_cast<std::uint64_t>(text[at] - '0');
            // Tested before multiplying, as the product could wrap unnoticed. With
            // 1844674407370955161 read so far, a next digit 5 gives exactly 2^64 - 1 and passes; a
            // 6 lowers the bound to 1844674407370955160 and fails.
            if (value.magnitude_ > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
                fail(text, at, "integer beyond 64 bits");
            }
            value.magnitude_ = value.magnitude_ * 10 + digit;
            ++at;
        }
        // No digit was read: a lone minus sign, and words such as true, end here.
        if (at == first) fail(text, at, "not a value this reader knows");
        return value;
    }

    Kind kind_ = Kind::null;
    bool negative_ = false;
    std::uint64_t magnitude_ = 0;
    std::string text_;
    std::vector<Json> items_;
    // Pairs in a vector keep the members in file order.
    std::vector<std::pair<std::string, Json>> members_;
};

// tests/cases/<name>, parsed; the folder comes from the build (KERFA_TEST_CASES).
inline Json read_cases(const std::string& name) {
    const std::string path = std::string(KERFA_TEST_CASES) + "/" + name;
    std::ifstream file(path);
    // Checked here so that a missing file is reported by its path, not as an empty text without a
    // value.
    if (!file) throw std::runtime_error("cannot read " + path);
    std::stringstream text;
    text << file.rdbuf();
    return Json::parse(text.str());
}

// A graph given as [factory, arguments...], built by the factory of that name in graphs.hpp;
// null stands for an argument left out.
inline Graph graph_of(const Json& spec) {
    // Required arguments are read with at(), so a spec that is too short throws std::out_of_range
    // instead of reading past the end.
    const auto& items = spec.items();
    const std::string& factory = items.at(0).str();
    // A list that ends early and an explicit null both count as left out. Null is needed to skip
    // an argument before a later one: ["from_lists", [[1], [0]], null, [2, 3]] passes no second
    // argument but gives the third.
    const auto given = [&](std::size_t k) { return k < items.size() && !items[k].is_null(); };
    if (factory == "path") return path(items.at(1).u64());
    if (factory == "star") return star(items.at(1).u64());
    if (factory == "edgeless") return edgeless(items.at(1).u64());
    if (factory == "triangle") return triangle();
    if (factory == "grid") return grid(items.at(1).u64(), items.at(2).u64());
    if (factory == "from_lists") {
        std::vector<std::vector<vertex_id>> lists;
        for (const Json& list : items.at(1).items()) lists.push_back(list.u64s());
        std::vector<std::vector<weight>> weights;
        if (given(2)) {
            for (const Json& list : items[2].items()) weights.push_back(list.i64s());
        }
        // Left-out arguments become empty vectors, the same as an empty list in the file would
        // give.
        return from_lists(lists, weights, given(3) ? items[3].i64s() : std::vector<weight>{});
    }
    throw std::runtime_error("case file: no graph factory \"" + factory + "\"");
}

}  // namespace kerfa::test
