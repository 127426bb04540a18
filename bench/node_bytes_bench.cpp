// Bytes per node made, caption included: loads a file as the window does, then makes every node
// of its tree as a search that finds nothing does (each node's children made, each caption made
// once and compared), and sets what the heap grew by against the nodes made. Since a node keeps
// no caption, the figure holds the whole cost of a node; the tree's own count (NodeBytes) is
// printed beside it. Run it over the records file:
//
//   build/bench/node_bytes_bench /work/bigdata/records100.json [REPEAT]
//
// Prints one line per round and the median: nodes, heap bytes per node, tree bytes per node,
// nanoseconds per node (make and caption).
#include "orvane/platform/codepage.h"
#include "viewer/cli/console_services.h"
#include "viewer/expansion.h"
#include "viewer/session.h"

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

size_t heapBytes()
{
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

struct Round {
    size_t nodes = 0;
    double heapPerNode = 0;
    double treePerNode = 0;
    double nsPerNode = 0;
};

Round run(const std::string& file)
{
    kavelo::StderrMessageBox box;
    kavelo::StderrErrorReport errors;
    kavelo::NoClipboard clipboard;
    kavelo::NoWaitCursor cursor;
    kavelo::TfrmKaveloLogic session(box, clipboard, cursor, errors);
    session.Start({file});
    kavelo::TNodeTree& tree = session.Tree();
    const size_t before = heapBytes();
    const size_t nodesBefore = tree.NodeCount();
    const auto t0 = std::chrono::steady_clock::now();
    std::string caption;
    size_t captionBytes = 0;
    {
        kavelo::TreeUpdate update(tree);
        for (kavelo::TJSONNode* n = tree.FirstTopLevel(); n; n = n->GetNext()) {
            kavelo::ExpandNode(tree, *n);
            caption.clear();
            n->AppendCaption(caption);
            captionBytes += caption.size();
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    Round r;
    r.nodes = tree.NodeCount() - nodesBefore;
    r.heapPerNode = double(heapBytes() - before) / double(r.nodes);
    r.treePerNode = double(tree.NodeBytes()) / double(tree.NodeCount());
    r.nsPerNode = seconds * 1e9 / double(r.nodes);
    std::fprintf(stderr, "  (captions made: %.1f bytes each on average)\n", double(captionBytes) / double(r.nodes));
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: node_bytes_bench FILE [REPEAT]\n");
        return 2;
    }
    orvane::platform::setCodePage(orvane::platform::CP_UTF8);
    const int repeat = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    std::vector<Round> rounds;
    for (int i = 0; i < repeat; ++i) {
        rounds.push_back(run(argv[1]));
        const Round& r = rounds.back();
        std::printf("round %d: %zu nodes, %.1f heap bytes/node, %.1f tree bytes/node, %.0f ns/node\n", i + 1, r.nodes,
                    r.heapPerNode, r.treePerNode, r.nsPerNode);
    }
    std::sort(rounds.begin(), rounds.end(), [](const Round& a, const Round& b) { return a.heapPerNode < b.heapPerNode; });
    const Round& m = rounds[rounds.size() / 2];
    std::printf("median: %zu nodes, %.1f heap bytes/node (caption included), %.1f tree bytes/node, %.0f ns/node\n",
                m.nodes, m.heapPerNode, m.treePerNode, m.nsPerNode);
    return 0;
}
