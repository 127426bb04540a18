// Where the time of loading a file goes, phase by phase, the way the loader does it now (the
// bytes read or mapped, then parsed as they are) beside the way of decoding first (read into a
// string, decoded to UTF-16, an array text copied into its wrapping, parsed), and from the bytes
// with an array text parsed on all cores (SetParallelParse). Medians of several runs, the ways
// interleaved; the document's teardown is timed apart.
//
//   build-bench/bench/load_phases_bench [FILE...]      (the corpus files without arguments)
#include "orvane/load.h"
#include "orvane/orvane.h"
#include "orvane/platform/codepage.h"

#include <algorithm>
#include <cstdint>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Phases {
    std::vector<double> read, decode, wrap, parse, teardown;
};

void fromBytes(const std::string& file, Phases& p)
{
    auto t = Clock::now();
    orvane::ByteBuffer bytes = orvane::ReadFileContent(file);
    p.read.push_back(msSince(t));
    t = Clock::now();
    orvane::LoadResult r = orvane::LoadBytes(std::move(bytes));
    p.parse.push_back(msSince(t));
    t = Clock::now();
    r.document.reset();
    p.teardown.push_back(msSince(t));
}

void decodedFirst(const std::string& file, Phases& p)
{
    auto t = Clock::now();
    std::string bytes;
    {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream all;
        all << in.rdbuf();
        bytes = all.str();
    }
    p.read.push_back(msSince(t));
    t = Clock::now();
    std::u16string text = orvane::DecodeText(bytes);
    p.decode.push_back(msSince(t));
    t = Clock::now();
    if (!text.empty() && text.front() == u'[')
        text = u"{\"\":" + text + u"}";
    p.wrap.push_back(msSince(t));
    t = Clock::now();
    orvane::ComPtr<orvane::IOrvane> doc = orvane::NewDocument();
    doc->Parse(text);
    p.parse.push_back(msSince(t));
    t = Clock::now();
    doc.reset();
    p.teardown.push_back(msSince(t));
}

void report(const char* way, const Phases& p)
{
    const auto m = [](const std::vector<double>& v) { return v.empty() ? 0.0 : median(v); };
    std::printf("  %-14s read %8.1f  decode %8.1f  wrap %8.1f  parse %8.1f  | total %8.1f ms  (teardown %.1f)\n", way,
                m(p.read), m(p.decode), m(p.wrap), m(p.parse), m(p.read) + m(p.decode) + m(p.wrap) + m(p.parse),
                m(p.teardown));
}

} // namespace

int main(int argc, char** argv)
{
    orvane::platform::setCodePage(orvane::platform::CP_UTF8);
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i)
        files.push_back(argv[i]);
    if (files.empty())
        for (const char* leaf : {"twitter.json", "citm_catalog.json", "canada.json"})
            files.push_back(std::string(KAVELO_DATA_DIR) + "/" + leaf);
    constexpr int kRuns = 7;
    for (const std::string& file : files) {
        Phases bytes, parallel, decoded;
        for (int run = 0; run < kRuns; ++run) {
            orvane::SetParallelParse(SIZE_MAX);
            fromBytes(file, bytes);
            orvane::SetParallelParse(0);
            fromBytes(file, parallel);
            orvane::SetParallelParse(SIZE_MAX);
            decodedFirst(file, decoded);
        }
        std::printf("%s (code page 65001, medians of %d runs, ms)\n", file.c_str(), kRuns);
        report("from bytes", bytes);
        report("all cores", parallel);
        report("decoded first", decoded);
    }
    return 0;
}
