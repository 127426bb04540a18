// The tree model over the node tree: Qt's model tester watching it through start-up, expansion
// and search, agreement with the node tree row by row, and one row insertion per parent at the
// end of each update bracket.
#include "qt_fixture.h"

#include "viewer/qt/caption_limits.h"
#include "viewer/qt/qt_services.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <fstream>
#include <map>
#include <sstream>

namespace kavelo::testing {
namespace {

constexpr char kSample[] =
    R"({"alpha": {"x": 1, "y": "find me"}, "beta": [1, 2, {"z": true}, [[3], []]], "gamma": "line1\nline2",)"
    R"( "empty": {}, "list": [], "obj": {"deep": {"deeper": {"deepest": "a\tb"}}}})";

// Collects what Qt's model tester reports, and fails the test with it.
class ModelTestMessages {
public:
    ModelTestMessages() { previous_ = qInstallMessageHandler(&ModelTestMessages::Handle); Current() = this; }
    ~ModelTestMessages()
    {
        qInstallMessageHandler(previous_);
        Current() = nullptr;
    }
    const std::vector<std::string>& messages() const { return messages_; }

private:
    static ModelTestMessages*& Current()
    {
        static ModelTestMessages* current = nullptr;
        return current;
    }
    static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (Current() && context.category && std::string_view(context.category) == "qt.modeltest")
            Current()->messages_.push_back(message.toStdString());
        else if (Current() && Current()->previous_)
            Current()->previous_(type, context, message);
    }
    QtMessageHandler previous_ = nullptr;
    std::vector<std::string> messages_;
};

struct ModelFixture : SessionFixture, ::testing::Test {
    TJSONTreeModel model{session.Tree()};
    TempFolder dir;

    void Show(const std::string& json) { session.Start({dir.write("doc.json", json)}); }
};

std::string CaptionOf(const TJSONTreeModel& model, const QModelIndex& index)
{
    const TJSONNode* n = model.nodeAt(index);
    return n ? std::string(n->Caption()) : "(top level)";
}

// Compares the model with the node tree, every row that was reported.
void ExpectModelAgrees(const TJSONTreeModel& model, const TNodeTree& tree)
{
    struct Item {
        QModelIndex index;
        const TJSONNode* node;
    };
    std::vector<Item> todo{{QModelIndex(), nullptr}};
    size_t rows = 0;
    while (!todo.empty()) {
        const Item item = todo.back();
        todo.pop_back();
        SCOPED_TRACE(item.node ? std::string(item.node->Caption()) : "(top level)");
        const int count = model.rowCount(item.index);
        ASSERT_EQ(count, tree.ChildCount(item.node));
        if (item.node) {
            EXPECT_EQ(model.hasChildren(item.index), item.node->HasChildren() || item.node->HasChildNodes());
            EXPECT_EQ(model.data(item.index).toString(), WideFromNarrow(item.node->Caption()));
            EXPECT_EQ(model.indexOf(item.node), item.index);
        }
        for (int r = 0; r < count; ++r) {
            const QModelIndex child = model.index(r, 0, item.index);
            ASSERT_TRUE(child.isValid());
            EXPECT_EQ(model.nodeAt(child), tree.Child(item.node, r));
            EXPECT_EQ(model.parent(child), item.index);
            todo.push_back({child, tree.Child(item.node, r)});
            ++rows;
        }
    }
    EXPECT_EQ(rows, tree.NodeCount());
}

TEST_F(ModelFixture, TesterFindsNoFaultThroughStartUpExpansionAndSearch)
{
    ModelTestMessages messages;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    Show(kSample);
    session.Tree().Expand(session.Tree().TopLevel(1));
    // A search for a text that is nowhere walks the whole cycle, making every node.
    session.SetFindText("no such text");
    session.SearchNext();
    session.SearchPrevious();
    EXPECT_TRUE(messages.messages().empty()) << messages.messages().front();
    ExpectModelAgrees(model, session.Tree());
    EXPECT_TRUE(errors.messages.empty());
}

TEST_F(ModelFixture, TesterWalksALazyTreeThroughFetchMore)
{
    Show(kSample);
    model.setFetcher([this](TJSONNode& node) {
        bool allow = true;
        session.NodeExpanding(node, allow);
    });
    ModelTestMessages messages;
    // The tester fetches every node that can fetch more as it walks, so it makes the whole tree.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    EXPECT_TRUE(messages.messages().empty()) << messages.messages().front();
    ExpectModelAgrees(model, session.Tree());
    for (const TJSONNode* n = session.Tree().FirstTopLevel(); n; n = n->GetNext())
        EXPECT_FALSE(n->Expanded()) << n->Caption();
}

TEST_F(ModelFixture, TesterOverACorpusFile)
{
    std::ifstream in(std::string(KAVELO_DATA_DIR) + "/citm_catalog.json", std::ios::binary);
    ASSERT_TRUE(in);
    std::stringstream bytes;
    bytes << in.rdbuf();
    Show(bytes.str());
    model.setFetcher([this](TJSONNode& node) {
        bool allow = true;
        session.NodeExpanding(node, allow);
    });
    // The tester checks the whole tree after every change it sees, so it is made to walk the
    // corpus once, fetching every node on the way.
    ModelTestMessages messages;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    EXPECT_TRUE(messages.messages().empty()) << messages.messages().front();
    EXPECT_GT(session.Tree().NodeCount(), 30000u);
    ExpectModelAgrees(model, session.Tree());
}

TEST_F(ModelFixture, FetchMoreMakesChildrenWithoutOpening)
{
    Show(kSample);
    const QModelIndex alpha = model.index(0, 0);
    model.setFetcher([this](TJSONNode& node) {
        bool allow = true;
        session.NodeExpanding(node, allow);
    });
    EXPECT_TRUE(model.hasChildren(alpha));
    EXPECT_EQ(model.rowCount(alpha), 0);
    ASSERT_TRUE(model.canFetchMore(alpha));
    model.fetchMore(alpha);
    EXPECT_EQ(model.rowCount(alpha), 2);
    EXPECT_FALSE(model.canFetchMore(alpha));
    EXPECT_FALSE(model.nodeAt(alpha)->Expanded());
    // Nodes without the mark have nothing to fetch.
    EXPECT_FALSE(model.canFetchMore(model.index(4, 0)));   // list []
    EXPECT_FALSE(model.hasChildren(model.index(4, 0)));
    EXPECT_FALSE(model.canFetchMore(QModelIndex()));
}

TEST_F(ModelFixture, OneInsertionPerParentAtTheOutermostEnd)
{
    QSignalSpy before(&model, &QAbstractItemModel::rowsAboutToBeInserted);
    QSignalSpy after(&model, &QAbstractItemModel::rowsInserted);
    Show(kSample);
    ASSERT_EQ(after.count(), 1);
    EXPECT_FALSE(after[0][0].toModelIndex().isValid());
    EXPECT_EQ(after[0][1].toInt(), 0);
    EXPECT_EQ(after[0][2].toInt(), 5);
    EXPECT_EQ(before.count(), 1);

    // Inside a bracket nothing is told and the rows stay as reported.
    TNodeTree& tree = session.Tree();
    before.clear();
    after.clear();
    {
        TreeUpdate update(tree);
        tree.Append(nullptr, "one");
        tree.Append(nullptr, "two");
        TJSONNode* beta = tree.TopLevel(1);
        bool allow = true;
        session.NodeExpanding(*beta, allow);
        EXPECT_EQ(after.count(), 0);
        EXPECT_EQ(model.rowCount(), 6);
        EXPECT_EQ(model.rowCount(model.index(1, 0)), 0);
    }
    // Then one signal for each parent: the top level and beta.
    ASSERT_EQ(after.count(), 2);
    EXPECT_EQ(before.count(), 2);
    EXPECT_EQ(model.rowCount(), 8);
    EXPECT_EQ(model.rowCount(model.index(1, 0)), 4);
    std::map<std::string, std::pair<int, int>> ranges;
    for (const QList<QVariant>& signal : after)
        ranges[CaptionOf(model, signal[0].toModelIndex())] = {signal[1].toInt(), signal[2].toInt()};
    EXPECT_EQ(ranges["(top level)"], std::make_pair(6, 7));
    EXPECT_EQ(ranges["beta [var#4]"], std::make_pair(0, 3));
}

TEST_F(ModelFixture, SearchReportsEachParentOnce)
{
    Show(kSample);
    // The nodes the model knows before the search that have no children yet.
    std::vector<const TJSONNode*> known;
    for (const TJSONNode* n = session.Tree().FirstTopLevel(); n; n = n->GetNext())
        if (!n->HasChildNodes())
            known.push_back(n);
    QSignalSpy after(&model, &QAbstractItemModel::rowsInserted);
    session.SetFindText("no such text");
    session.SearchNext();
    // Every known node that received children is one signal, however many children it got; the
    // nodes made in the search come with their children, read as the model learns of them.
    size_t parents = 0;
    for (const TJSONNode* n : known)
        parents += n->HasChildNodes() ? 1 : 0;
    EXPECT_GT(parents, 0u);
    EXPECT_EQ(size_t(after.count()), parents);
    for (const TJSONNode* n = session.Tree().FirstTopLevel(); n; n = n->GetNext())
        EXPECT_EQ(model.rowCount(model.indexOf(n)), n->ChildCount()) << n->Caption();
}

TEST_F(ModelFixture, LongCaptionsAreCutForDisplayOnly)
{
    const std::string value(20000, 'v');
    Show(R"({"a": ")" + value + R"(", "b": 1})");
    const QString shown = model.data(model.index(0, 0)).toString();
    EXPECT_EQ(shown.size(), kModelCaptionChars);
    EXPECT_TRUE(shown.startsWith("a (str) vvv"));
    EXPECT_EQ(session.Tree().TopLevel(0)->Caption().size(), 8 + value.size());
    EXPECT_FALSE(model.data(model.index(0, 0), Qt::EditRole).isValid());
    EXPECT_EQ(model.flags(model.index(0, 0)), Qt::ItemIsEnabled | Qt::ItemIsSelectable);
}

TEST_F(ModelFixture, ClearingTheTreeResetsTheModel)
{
    Show(kSample);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    session.Tree().Clear();
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(model.rowCount(), 0);
}

} // namespace
} // namespace kavelo::testing
