// Arrays of one element kind, on one thread: a file's array loaded and then read whole (GetItem of
// the empty key, which makes a flat record's array), with and without the flat record; the load,
// the read and both, medians of interleaved rounds. A plain program on the public interface, so
// that the same source measures another build of the library too.
//
// Usage: typed_arrays_bench [ROUNDS] FILE...   (default 9 rounds; with no FILE, numbers100.json
// from /work/bigdata and 10^7 small integers made here; arguments that begin with "-" are left
// alone, so that scripts/run-benchmarks.sh may run it with the others)
#include "orvane/load.h"
#include "orvane/platform/codepage.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

struct Input {
    std::string name;
    std::string bytes;
};

struct Series {
    std::vector<double> load, read, whole;
};

} // namespace

int main(int argc, char** argv)
{
    int rounds = 9;
    int first = 1;
    if (argc > 1 && std::atoi(argv[1]) > 0) {
        rounds = std::atoi(argv[1]);
        first = 2;
    }
    std::vector<Input> inputs;
    for (int i = first; i < argc; ++i) {
        if (argv[i][0] == '-')
            continue; // a flag for the Google Benchmark programs beside this one
        std::ifstream f(argv[i], std::ios::binary);
        if (!f)
            return std::fprintf(stderr, "cannot read %s\n", argv[i]), 2;
        std::stringstream ss;
        ss << f.rdbuf();
        inputs.push_back({argv[i], ss.str()});
    }
    if (inputs.empty()) {
        std::ifstream f("/work/bigdata/numbers100.json", std::ios::binary);
        if (f) {
            std::stringstream ss;
            ss << f.rdbuf();
            inputs.push_back({"numbers100.json (doubles)", ss.str()});
        }
        std::string ints = "[";
        unsigned x = 12345;
        for (int i = 0; i < 10000000; ++i) {
            x = x * 1103515245u + 12345u;
            ints += std::to_string((x >> 16) % 100);
            ints += i + 1 < 10000000 ? "," : "]";
        }
        inputs.push_back({"10^7 small integers", std::move(ints)});
    }
    orvane::platform::setCodePage(orvane::platform::CP_UTF8);
    std::vector<Series> series(inputs.size() * 2);
    for (int r = 0; r < rounds; ++r) {
        for (size_t i = 0; i < inputs.size(); ++i) {
            for (int flat = 0; flat < 2; ++flat) {
                orvane::ParseOptions options;
                options.threads = 1;
                options.flatRecord = flat == 1;
                Series& s = series[2 * i + size_t(flat)];
                const Clock::time_point t0 = Clock::now();
                double read = 0;
                {
                    orvane::LoadResult result = orvane::LoadBytes(inputs[i].bytes, options);
                    const Clock::time_point t1 = Clock::now();
                    s.load.push_back(seconds(t0, t1));
                    {
                        const orvane::platform::Variant array = result.document->GetItem(u"");
                        if (!(array.vt() & orvane::platform::VT_ARRAY) || result.error)
                            return std::fprintf(stderr, "%s: not an array\n", inputs[i].name.c_str()), 1;
                    }
                    read = seconds(t1, Clock::now());
                }
                s.read.push_back(read);
                s.whole.push_back(seconds(t0, Clock::now())); // the document's release included
            }
        }
    }
    std::printf("%-28s %-8s %10s %10s %10s   (ms, medians of %d rounds, one thread)\n", "input", "form", "load",
                "read", "whole", rounds);
    for (size_t i = 0; i < inputs.size(); ++i)
        for (int flat = 0; flat < 2; ++flat) {
            const Series& s = series[2 * i + size_t(flat)];
            std::printf("%-28s %-8s %10.1f %10.1f %10.1f\n", inputs[i].name.c_str(), flat ? "flat" : "mutable",
                        1e3 * median(s.load), 1e3 * median(s.read), 1e3 * median(s.whole));
        }
    return 0;
}
