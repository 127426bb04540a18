// The parser's conversion of floating number tokens, side by side with the standard library's
// std::from_chars for double on the same tokens: every floating token of canada.json and of a
// numbers file (a flat array of numbers, KAVELO_NUMBERS_FILE, default
// /work/bigdata/numbers100.json; left out when missing), converted one after the other from the
// bytes and from UTF-16 text. Each way starts at the token's first character and finds its end
// itself, as the parser must:
//   scan      the parser's own: integer digits eight at a time, then ScanFloating (digits, exponent
//             and the correctly rounded conversion in one pass);
//   fromchars the token's end by the lenient rules (SkipFloatingTail), then std::from_chars on it
//             (for UTF-16 the token is narrowed into a buffer first); a token it does not read
//             whole goes to ConvertFloating, as the parser's general conversion.
// Every token's value is checked to the bit between the two before timing.
//
//   build/bench/number_parse_bench --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
#include "orvane/number_parse.h"
#include "platform/simd_scan.h"

#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Corpus {
    std::string name;
    std::string bytes;
    std::u16string wide;
    std::vector<size_t> starts; // the first character of every floating token
};

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool isDigit(unsigned c) { return c >= '0' && c <= '9'; }

// The floating tokens of a text without strings of digits (both corpora hold numbers in arrays).
std::vector<size_t> floatingTokens(const std::string& s)
{
    std::vector<size_t> starts;
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '"') { // skip strings whole
            i = s.find('"', i + 1);
            i = i == std::string::npos ? s.size() : i + 1;
            continue;
        }
        if (c != '-' && !isDigit(c)) {
            ++i;
            continue;
        }
        const size_t start = i;
        if (c == '-')
            ++i;
        while (i < s.size() && isDigit(static_cast<unsigned char>(s[i])))
            ++i;
        bool floating = false;
        while (i < s.size() && orvane::ContinuesFloating(s[i]) | (s[i] == '.')) {
            floating = true;
            ++i;
        }
        if (floating)
            starts.push_back(start);
    }
    return starts;
}

std::vector<Corpus>& corpora()
{
    static std::vector<Corpus> all = [] {
        std::vector<Corpus> list;
        const char* numbers = std::getenv("KAVELO_NUMBERS_FILE");
        const std::pair<std::string, std::string> files[] = {
            {"canada", std::string(KAVELO_DATA_DIR) + "/canada.json"},
            {"numbers", numbers ? numbers : "/work/bigdata/numbers100.json"}};
        for (const auto& [name, path] : files) {
            Corpus c;
            c.name = name;
            c.bytes = readFile(path);
            if (c.bytes.empty()) {
                std::fprintf(stderr, "%s: missing, left out\n", path.c_str());
                continue;
            }
            c.wide.assign(c.bytes.begin(), c.bytes.end()); // ASCII
            c.starts = floatingTokens(c.bytes);
            list.push_back(std::move(c));
        }
        return list;
    }();
    return all;
}

// The parser's way (as in its number scanner): integer digits, then ScanFloating.
template <class Unit>
double scanWay(const Unit* s, size_t len, size_t start, size_t& end)
{
    size_t pos = start;
    const bool negative = s[pos] == '-';
    if (negative)
        ++pos;
    uint64_t m = 0;
    bool big = false;
    if (len - pos >= 8) {
        uint32_t value;
        pos += orvane::platform::simd::leadingDigits(s + pos, value);
        m = value;
    }
    while (pos < len && isDigit(s[pos])) {
        const unsigned d = unsigned(s[pos] - '0');
        if (m >= 1844674407370955161u && (m > 1844674407370955161u || d > 5))
            big = true;
        m = m * 10 + d;
        ++pos;
    }
    return orvane::ScanFloating(s, len, start, pos, negative, m, big, end).r8();
}

// The token's end by the lenient rules, then std::from_chars over it.
double fromCharsWay(const unsigned char* s, size_t len, size_t start, size_t& end)
{
    size_t pos = start + (s[start] == '-');
    while (pos < len && isDigit(s[pos]))
        ++pos;
    end = orvane::SkipFloatingTail(s, len, pos);
    const char* first = reinterpret_cast<const char*>(s + start);
    const char* last = reinterpret_cast<const char*>(s + end);
    double value;
    const auto result = std::from_chars(first, last, value);
    if (result.ec == std::errc() && result.ptr == last)
        return value;
    return orvane::ConvertFloating(s, start, end).r8();
}

double fromCharsWay(const char16_t* s, size_t len, size_t start, size_t& end)
{
    size_t pos = start + (s[start] == '-');
    while (pos < len && isDigit(s[pos]))
        ++pos;
    end = orvane::SkipFloatingTail(s, len, pos);
    char narrow[64];
    if (end - start > sizeof narrow)
        return orvane::ConvertFloating(s, start, end).r8();
    for (size_t k = start; k < end; ++k)
        narrow[k - start] = char(s[k]);
    double value;
    const auto result = std::from_chars(narrow, narrow + (end - start), value);
    if (result.ec == std::errc() && result.ptr == narrow + (end - start))
        return value;
    return orvane::ConvertFloating(s, start, end).r8();
}

template <class Unit>
const Unit* textOf(const Corpus& c)
{
    if constexpr (sizeof(Unit) == 1)
        return reinterpret_cast<const unsigned char*>(c.bytes.data());
    else
        return c.wide.data();
}

template <class Unit>
void check(const Corpus& c)
{
    const Unit* s = textOf<Unit>(c);
    for (size_t start : c.starts) {
        size_t endA = 0, endB = 0;
        const double a = scanWay(s, c.bytes.size(), start, endA);
        const double b = fromCharsWay(s, c.bytes.size(), start, endB);
        if (std::memcmp(&a, &b, sizeof a) != 0 || endA != endB) {
            std::fprintf(stderr, "%s: the two ways differ at %zu\n", c.name.c_str(), start);
            std::exit(1);
        }
    }
}

template <class Unit, bool FromChars>
void convertAll(benchmark::State& state, size_t index)
{
    const Corpus& c = corpora()[index];
    check<Unit>(c);
    const Unit* s = textOf<Unit>(c);
    const size_t len = c.bytes.size();
    for (auto _ : state) {
        double sum = 0;
        for (size_t start : c.starts) {
            size_t end;
            sum += FromChars ? fromCharsWay(s, len, start, end) : scanWay(s, len, start, end);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(c.starts.size()));
    state.counters["ns_per_num"] = benchmark::Counter(double(c.starts.size()) * double(state.iterations()) * 1e-9,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

const bool registered = [] {
    for (size_t k = 0; k < corpora().size(); ++k) {
        const std::string& name = corpora()[k].name;
        benchmark::RegisterBenchmark(("Floating/bytes/scan/" + name).c_str(), convertAll<unsigned char, false>, k);
        benchmark::RegisterBenchmark(("Floating/bytes/fromchars/" + name).c_str(), convertAll<unsigned char, true>, k);
        benchmark::RegisterBenchmark(("Floating/utf16/scan/" + name).c_str(), convertAll<char16_t, false>, k);
        benchmark::RegisterBenchmark(("Floating/utf16/fromchars/" + name).c_str(), convertAll<char16_t, true>, k);
    }
    return true;
}();

} // namespace

BENCHMARK_MAIN();
