// The window's tree view: its list of shown rows against the node tree, the keys and clicks of
// a classic tree, nothing selected at start, deep trees and long captions, and what a screen
// reader is told. Driven through Qt events on the offscreen platform.
#include "qt_fixture.h"
#include "viewer/qt/caption_limits.h"
#include "viewer/qt/drawn_text.h"
#include "viewer/qt/qt_services.h"
#include "viewer/shown_nodes.h"

#include <QAccessible>
#include <QScrollBar>

namespace kavelo::testing {
namespace {

constexpr char kSample[] =
    R"({"alpha": {"x": 1, "y": "find me"}, "beta": [1, 2, {"z": true}], "gamma": "line1\nline2", "empty": {}, "list": []})";

class TreeViewTest : public WindowTest {
protected:
    // The shown rows as the view lists them, each as two spaces per level and the caption.
    // Levels come from the path of ancestors kept along, so that deep trees cost their size.
    std::string Shown() const
    {
        std::string out;
        std::vector<const TJSONNode*> path;
        for (int r = 0; r < Tree()->shownRowCount(); ++r) {
            const TJSONNode* n = Tree()->shownNode(r);
            while (!path.empty() && path.back() != n->Parent())
                path.pop_back();
            out.append(path.size() * 2, ' ');
            out += n->Caption();
            out += '\n';
            path.push_back(n);
        }
        return out;
    }
    // The shown rows as the node tree has them: top-level nodes and children of expanded nodes.
    std::string ShownByTheTree() const
    {
        std::string out;
        for (ShownNodeWalk w(Nodes()); w.Node(); w.Next()) {
            out.append(size_t(w.Level()) * 2, ' ');
            out += w.Node()->Caption();
            out += '\n';
        }
        return out;
    }
    // The same, as the nodes in order, for trees too deep to print.
    std::vector<const TJSONNode*> ShownNodes() const
    {
        std::vector<const TJSONNode*> out;
        for (int r = 0; r < Tree()->shownRowCount(); ++r)
            out.push_back(Tree()->shownNode(r));
        return out;
    }
    std::vector<const TJSONNode*> ShownNodesByTheTree() const
    {
        std::vector<const TJSONNode*> out;
        for (ShownNodeWalk w(Nodes()); w.Node(); w.Next())
            out.push_back(w.Node());
        return out;
    }
    void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::keyClick(Tree(), Qt::Key(key), mods);
    }
    std::string Selected() const
    {
        const TJSONNode* n = Nodes().Selected();
        return n ? std::string(n->Caption()) : "(none)";
    }
    void FocusTree()
    {
        Tree()->setFocus();
        ASSERT_TRUE(WaitUntil([&] { return Tree()->hasFocus(); }));
    }
};

// Format and control characters in a key draw visibly (a right-to-left override would turn
// "evil" into "live", a line feed would draw as nothing), while the caption, Copy and the search
// keep them exactly.
TEST_F(TreeViewTest, FormatAndControlCharactersDrawVisibly)
{
    struct Case {
        const char* json;    // a key, as JSON text
        std::string caption; // the caption, UTF-8
        QString drawn;
    };
    const Case cases[] = {
        {R"("\u202Eevil")", "\u202E" "evil (i16) 1", QStringLiteral("<U+202E>evil (i16) 1")},
        {R"("a\nb")", "a\nb (i16) 1", QString::fromUtf16(u"a\u240Ab (i16) 1")},
        {R"("t\tab\u007f")", "t\tab\x7f (i16) 1", QString::fromUtf16(u"t\u2409ab\u2421 (i16) 1")},
        {R"("plain")", "plain (i16) 1", QStringLiteral("plain (i16) 1")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        OpenText(std::string("{") + c.json + ": 1, \"x\": 2}");
        TJSONNode* node = Nodes().FirstTopLevel();
        const std::string caption = WideFromNarrow(node->Caption()).toStdString();
        EXPECT_EQ(caption, c.caption);
        DrawnTextCache cache;
        EXPECT_EQ(cache.get(node, Tree()->fontMetrics()).text, c.drawn);
        Select(Model().indexOf(node));
        window->logic().CopyCaption();
        ASSERT_TRUE(clipboard.text.has_value());
        EXPECT_EQ(*clipboard.text, node->Caption());
        window.reset();
    }
}

TEST_F(TreeViewTest, NothingIsSelectedAtStartUntilDownOrHome)
{
    OpenText(kSample);
    FocusTree();
    EXPECT_EQ(Tree()->selectedNode(), nullptr);
    EXPECT_FALSE(Tree()->currentIndex().isValid());
    // Copy does nothing with nothing selected.
    QTest::keyClick(Tree(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard.puts, 0);
    struct Row {
        int key;
        const char* selected;
    };
    const Row rows[] = {
        {Qt::Key_Down, R"(alpha { x (i16) 1, y: "find me"})"},
        {Qt::Key_Home, R"(alpha { x (i16) 1, y: "find me"})"},
        {Qt::Key_End, "list []"},
        {Qt::Key_Up, "list []"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.selected);
        Tree()->selectionModel()->clearSelection();
        Tree()->selectionModel()->clearCurrentIndex();
        ASSERT_EQ(Nodes().Selected(), nullptr);
        Key(row.key);
        // Up with nothing selected starts at the first node like Down.
        EXPECT_EQ(Selected(), row.key == Qt::Key_Up ? R"(alpha { x (i16) 1, y: "find me"})" : row.selected);
    }
}

TEST_F(TreeViewTest, LinesAndBoxesStandOutOnLightAndDarkPalettes)
{
    OpenText(kSample);
    const QPalette old = QApplication::palette();
    // A dark theme whose Mid and Dark lie next to its Base, and a light one.
    QPalette dark(QColor(0x35, 0x35, 0x35), QColor(0x25, 0x25, 0x25));
    dark.setColor(QPalette::Base, QColor(0x20, 0x20, 0x20));
    dark.setColor(QPalette::Text, QColor(0xe0, 0xe0, 0xe0));
    dark.setColor(QPalette::Mid, QColor(0x26, 0x26, 0x26));
    dark.setColor(QPalette::Dark, QColor(0x1c, 0x1c, 0x1c));
    QPalette light(QColor(0xef, 0xef, 0xef), QColor(0xff, 0xff, 0xff));
    light.setColor(QPalette::Base, QColor(0xff, 0xff, 0xff));
    light.setColor(QPalette::Text, QColor(0, 0, 0));
    light.setColor(QPalette::Mid, QColor(0xf4, 0xf4, 0xf4));
    for (const QPalette& palette : {dark, light}) {
        SCOPED_TRACE(palette.color(QPalette::Base).name().toStdString());
        QApplication::setPalette(palette);
        QCoreApplication::processEvents();
        const int base = qGray(palette.color(QPalette::Base).rgb());
        const int text = qGray(palette.color(QPalette::Text).rgb());
        const QImage shot = Tree()->viewport()->grab().toImage();
        // Left of alpha's caption: its box and the lines; every mark there stands off the
        // background by at least a third of the text's contrast.
        const QRect caption = Tree()->visualRect(Row("alpha"));
        int marks = 0;
        for (int y = caption.top(); y <= caption.bottom(); ++y)
            for (int x = 0; x < caption.left() - 2; ++x) {
                const int g = qGray(shot.pixel(x * shot.width() / Tree()->viewport()->width(),
                                               y * shot.height() / Tree()->viewport()->height()));
                if (g == base)
                    continue;
                ++marks;
                EXPECT_GE(std::abs(g - base) * 3, std::abs(text - base)) << x << "," << y;
            }
        EXPECT_GT(marks, 10);
    }
    QApplication::setPalette(old);
    QCoreApplication::processEvents();
}

TEST_F(TreeViewTest, ArrowsPlusMinusAndBackspaceMoveAndOpen)
{
    OpenText(kSample);
    FocusTree();
    struct Step {
        int key;
        const char* selected;
        bool betaOpen;
    };
    const Step steps[] = {
        {Qt::Key_Down, R"(alpha { x (i16) 1, y: "find me"})", false},
        {Qt::Key_Down, "beta [var#3]", false},
        {Qt::Key_Right, "beta [var#3]", true},      // opens
        {Qt::Key_Right, "#0 (i16) 1", true},        // into the first child
        {Qt::Key_End, "list []", true},
        {Qt::Key_Up, "empty {}", true},
        {Qt::Key_PageUp, R"(alpha { x (i16) 1, y: "find me"})", true},
        {Qt::Key_PageDown, "list []", true},
        {Qt::Key_Home, R"(alpha { x (i16) 1, y: "find me"})", true},
        {Qt::Key_Down, "beta [var#3]", true},
        {Qt::Key_Down, "#0 (i16) 1", true},
        {Qt::Key_Down, "#1 (i16) 2", true},
        {Qt::Key_Backspace, "beta [var#3]", true},  // to the parent
        {Qt::Key_Left, "beta [var#3]", false},      // closes
        {Qt::Key_Plus, "beta [var#3]", true},
        {Qt::Key_Minus, "beta [var#3]", false},
        {Qt::Key_Right, "beta [var#3]", true},
        {Qt::Key_Down, "#0 (i16) 1", true},
        {Qt::Key_Left, "beta [var#3]", true},       // a leaf moves to its parent
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.selected);
        Key(step.key);
        EXPECT_EQ(Selected(), step.selected);
        EXPECT_EQ(Nodes().TopLevel(1)->Expanded(), step.betaOpen);
        EXPECT_EQ(Shown(), ShownByTheTree());
    }
}

TEST_F(TreeViewTest, ClosingAnAncestorOfTheSelectionSelectsIt)
{
    OpenText(R"({"a": {"b": {"c": 1}}, "d": 2})");
    Tree()->expand(Row("a"));
    Tree()->expand(Row("b", Row("a")));
    Select(Row("c", Row("b", Row("a"))));
    Tree()->collapse(Row("a"));
    EXPECT_EQ(Selected(), "a { b:?}");
    EXPECT_EQ(Shown(), "a { b:?}\nd (i16) 2\n");
}

TEST_F(TreeViewTest, KeypadStarOpensTheWholeSubtreeUnderTheWaitCursor)
{
    OpenText(kSample);
    FocusTree();
    Key(Qt::Key_Down);
    Key(Qt::Key_Down);
    ASSERT_EQ(Selected(), "beta [var#3]");
    // The star of the main keyboard is a typed character.
    QTest::keyClick(Tree(), Qt::Key_Asterisk, Qt::NoModifier);
    EXPECT_FALSE(Nodes().TopLevel(1)->Expanded());
    QTest::keyClick(Tree(), Qt::Key_Asterisk, Qt::KeypadModifier);
    EXPECT_EQ(Shown(), "alpha { x (i16) 1, y: \"find me\"}\n"
                       "beta [var#3]\n"
                       "  #0 (i16) 1\n"
                       "  #1 (i16) 2\n"
                       "  #2 { z: true}\n"
                       "    z (bool) true\n"
                       "gamma (str) line1 line2\n"
                       "empty {}\n"
                       "list []\n");
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(Selected(), "beta [var#3]");
}

TEST_F(TreeViewTest, ClicksSelectOpenAndKeepTheSelection)
{
    OpenText(kSample);
    Tree()->resize(600, 300);
    const QModelIndex beta = Row("beta");
    const QRect text = Tree()->visualRect(beta);
    ASSERT_TRUE(text.isValid());
    // On the caption: selects, opens nothing.
    QTest::mouseClick(Tree()->viewport(), Qt::LeftButton, {}, text.center());
    EXPECT_EQ(Selected(), "beta [var#3]");
    EXPECT_FALSE(Nodes().TopLevel(1)->Expanded());
    // On the box, left of the caption: opens, the selection stays.
    const QPoint box(text.left() - Tree()->indentation() / 2 - 1, text.center().y());
    QTest::mouseClick(Tree()->viewport(), Qt::LeftButton, {}, box);
    EXPECT_TRUE(Nodes().TopLevel(1)->Expanded());
    EXPECT_EQ(Selected(), "beta [var#3]");
    // Below the last row: the selection stays.
    QTest::mouseClick(Tree()->viewport(), Qt::LeftButton, {}, QPoint(100, 290));
    EXPECT_EQ(Selected(), "beta [var#3]");
    // A double click on a caption opens or closes the node as it copies.
    const QRect alpha = Tree()->visualRect(Row("alpha"));
    QTest::mouseDClick(Tree()->viewport(), Qt::LeftButton, {}, alpha.center());
    EXPECT_EQ(Selected(), R"(alpha { x (i16) 1, y: "find me"})");
    EXPECT_TRUE(Nodes().TopLevel(0)->Expanded());
    ASSERT_TRUE(clipboard.text);
    EXPECT_EQ(*clipboard.text, R"({"x":1,"y":"find me"})");
    EXPECT_EQ(Shown(), ShownByTheTree());
}

TEST_F(TreeViewTest, TypingSelectsTheNextShownCaptionWithThatStart)
{
    OpenText(kSample);
    FocusTree();
    QTest::keyClicks(Tree(), "g");
    EXPECT_EQ(Selected(), "gamma (str) line1 line2");
    // After a pause a key starts a new prefix, searched from the node after the selection.
    QTest::qWait(QApplication::keyboardInputInterval() + 100);
    QTest::keyClicks(Tree(), "e");
    EXPECT_EQ(Selected(), "empty {}");
    // Keys in quick succession make one prefix, also one of capitals.
    QTest::qWait(QApplication::keyboardInputInterval() + 100);
    QTest::keyClicks(Tree(), "BE");
    EXPECT_EQ(Selected(), "beta [var#3]");
}

// Type-ahead as the view did it by its nodes: from the row after the selection (the selected row
// itself while a prefix goes on, the first row when none is selected), once round the list, the
// first caption whose first bytes (four per typed unit) widen to a text that starts with the
// prefix, case folded; when none does, the selection stays.
int TypeAheadByTheNodes(const std::vector<std::string>& captions, const QString& prefix, int selected, bool goesOn)
{
    const int n = int(captions.size());
    const int start = selected < 0 ? 0 : (goesOn ? selected : (selected + 1) % n);
    for (int i = 0; i < n; ++i) {
        const std::string& caption = captions[size_t((start + i) % n)];
        const QString head = WideFromNarrow(caption.substr(0, std::min(caption.size(), size_t(prefix.size()) * 4)));
        if (head.startsWith(prefix, Qt::CaseInsensitive))
            return (start + i) % n;
    }
    return selected;
}

TEST_F(TreeViewTest, TypeAheadSelectsWhatTheNodeWalkSelected)
{
    // Captions chosen for the rules: prefixes of one another, capitals, letters whose case folds
    // outside ASCII (the Kelvin sign, the long s, Greek), several bytes per character, a pair of
    // UTF-16 units, labels of elements and parts, an empty key, a caption shorter than the prefix.
    const std::string json = R"({"alpha": {"x": 1, "Y": "find me", "aa": 2}, "Alpha2": 1, "aa": [10, 20, "a\nb\nc"],
        "aab": true, "beta": "x", "#hash": 1, "Ärger": 1, "ärmel": 2, "Kelvin": 1, "\u212aey": 1,
        "\u017ftra\u00dfe": 1, "stra\u00dfe": 2, " space": 1, "": 0, "zz": null, "\u03a9": 1, "\u03c9": 2,
        "\u65e5\u672c": 1, "\ud83d\ude00x": 1, "q": 1})";
    OpenText(json);
    const std::string file = dir.write("reference.json", json);
    TfrmKavelo reference({file}, TfrmKaveloServices{&box, &clipboard, nullptr, nullptr});
    reference.show();
    ASSERT_TRUE(WaitUntil([&] { return reference.shown(); }));
    TKaveloTreeView* referenceTree = reference.findChild<TKaveloTreeView*>(QStringLiteral("TreeView1"));
    ASSERT_NE(referenceTree, nullptr);
    // The same rows open in both; the reference's nodes are all made, the window's not.
    auto open = [&](TKaveloTreeView* view, std::initializer_list<const char*> path) {
        TJSONTreeModel& model = *view->treeModel();
        QModelIndex at;
        for (const char* step : path) {
            QModelIndex found;
            for (int r = 0; r < model.rowCount(at) && !found.isValid(); ++r)
                if (model.nodeAt(model.index(r, 0, at))->Caption().rfind(step, 0) == 0)
                    found = model.index(r, 0, at);
            ASSERT_TRUE(found.isValid()) << step;
            view->expand(found);
            at = found;
        }
    };
    for (TKaveloTreeView* view : {Tree(), referenceTree}) {
        open(view, {"alpha"});
        open(view, {"aa ["});
        open(view, {"aa [", "#2"});
    }
    std::vector<std::string> captions;
    for (int r = 0; r < referenceTree->shownRowCount(); ++r)
        captions.push_back(referenceTree->shownNode(r)->Caption());
    ASSERT_EQ(int(captions.size()), Tree()->shownRowCount());
    ASSERT_EQ(captions[5], "aa [var#3]");
    const size_t made = Nodes().NodeCount();

    struct Step {
        const char* typed;
        bool goesOn; // typed within the interval after the key before
    };
    struct Case {
        int start; // the row selected first, -1 for none
        std::vector<Step> steps;
    };
    const int last = int(captions.size()) - 1;
    const Case cases[] = {
        {-1, {{"a", false}, {"l", true}, {"P", true}, {"a", false}}},
        {0, {{"a", false}, {"a", true}, {"a", true}, {"a", false}, {"a", false}, {"a", false}}},
        {3, {{"aa", false}, {"b", true}, {"aa", false}}},
        {last, {{"a", false}}},
        {last, {{"q", false}}},
        {4, {{"ALPHA2", false}, {"ALPHA2", false}}},
        {-1, {{"nothing", false}, {"z", false}, {"zz (", true}, {"zz (null)", true}, {"zz (null) and more", true}}},
        {2, {{"\u00e4", false}, {"R", true}, {"\u00c4r", false}, {"\u00e4rm", false}}},
        {0, {{"k", false}, {"k", false}, {"k", false}, {"\u212a", false}, {"KE", false}}},
        {0, {{"s", false}, {"s", false}, {"s", false}, {"\u017f", false}, {"STRA\u00df", false}}},
        {0, {{"#", false}, {"#", false}, {"#", false}, {"#1", false}, {"#h", false}}},
        {0, {{"@", false}, {"@", false}, {"@", false}, {"@", false}, {"@3 <", false}}},
        {-1, {{" ", false}, {" ", false}, {" ", false}, {" (", false}}},
        {0, {{"\u03c9", false}, {"\u03c9", false}, {"\u03a9", false}, {"\u65e5", false}, {"\u672c", true}}},
        {0, {{"\U0001f600", false}, {"X", true}, {"\U0001f600y", false}}},
        {6, {{"x", false}, {"y", false}, {"(", false}, {"1", false}}},
    };
    const int interval = QApplication::keyboardInputInterval();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        if (c.start < 0) {
            Tree()->selectionModel()->clearSelection();
            Tree()->selectionModel()->clearCurrentIndex();
        } else {
            Select(Model().indexOf(Tree()->shownNode(c.start)));
        }
        int selected = Tree()->shownRowOf(Tree()->selectedNode());
        ASSERT_EQ(selected, c.start);
        QString prefix;
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.typed);
            const QString typed = QString::fromUtf8(step.typed);
            // A key after the interval starts a new prefix; one within it goes on with it.
            if (step.goesOn) {
                QApplication::setKeyboardInputInterval(1000000);
                prefix += typed;
            } else {
                QApplication::setKeyboardInputInterval(1);
                QTest::qWait(5);
                prefix = typed;
            }
            const int expected = TypeAheadByTheNodes(captions, prefix, selected, step.goesOn);
            Tree()->keyboardSearch(typed);
            QApplication::setKeyboardInputInterval(interval);
            selected = Tree()->shownRowOf(Tree()->selectedNode());
            EXPECT_EQ(selected, expected) << (selected >= 0 ? captions[size_t(selected)] : "(none)") << " against "
                                          << (expected >= 0 ? captions[size_t(expected)] : "(none)");
        }
    }
    // Only rows selected were made.
    EXPECT_LE(Nodes().NodeCount(), made + captions.size() / 2);
}

TEST_F(TreeViewTest, TypeAheadAndMovesOverAMillionRowsMakeOnlyTheRowsTheyShow)
{
    std::string json = "[";
    for (int i = 0; i < 1000000; ++i)
        json += (i ? "," : "") + std::to_string(i % 977);
    OpenText(json + "]");
    window->resize(800, 600);
    FocusTree();
    Key(Qt::Key_Home);
    Tree()->viewport()->repaint();
    ASSERT_EQ(Selected(), " [i32#1000000]");
    const size_t page = size_t(Tree()->pageRows()) + 2;
    QApplication::setKeyboardInputInterval(1);
    struct Step {
        const char* typed; // typed, else the key
        int key;
        const char* selected;
        size_t newNodes; // at most
    };
    const Step steps[] = {
        {"z", 0, " [i32#1000000]", 0},   // nothing matches: nothing changes, no node made
        {"#1x", 0, " [i32#1000000]", 0},  // each element's value read too, without its node
        {"#999999", 0, "#999999 (i32) 528", page},
        {nullptr, Qt::Key_Home, " [i32#1000000]", page},
        {nullptr, Qt::Key_End, "#999999 (i32) 528", page},
        {nullptr, Qt::Key_PageUp, nullptr, page},
        {"#5000", 0, "#5000 (i32) 115", page},
        {nullptr, Qt::Key_PageDown, nullptr, page},
        {"#500000 (i32) 753", 0, "#500000 (i32) 753", page},
        {"\u00e4", 0, "#500000 (i32) 753", 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.typed ? step.typed : "key");
        const size_t before = Nodes().NodeCount();
        if (step.typed) {
            QTest::qWait(5);
            Tree()->keyboardSearch(QString::fromUtf8(step.typed));
        } else {
            Key(step.key);
        }
        Tree()->viewport()->repaint();
        if (step.selected)
            EXPECT_EQ(Selected(), step.selected);
        EXPECT_LE(Nodes().NodeCount(), before + step.newNodes);
    }
    QApplication::setKeyboardInputInterval(400);
}

TEST_F(TreeViewTest, AMatchDeepDownIsShownWithItsCaptionInSight)
{
    const int depth = 100000;
    OpenText(NestedObjects(depth));
    window->resize(800, 500);
    window->logic().SetFindText("a (i16) 1");
    window->actSearchPrevExecute();
    const TJSONNode* found = Nodes().Selected();
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->Caption(), "a (i16) 1");
    EXPECT_EQ(Tree()->shownRowCount(), depth);
    EXPECT_EQ(Tree()->shownRowOf(found), depth - 1);
    // The caption lies inside the viewport, far to the right of the tree's start.
    const QRect r = Tree()->captionRect(found);
    EXPECT_TRUE(Tree()->viewport()->rect().contains(r.topLeft())) << r.x() << "," << r.y();
    EXPECT_GT(Tree()->horizontalScrollBar()->value(), (depth - 100) * Tree()->indentation());
    // Once the window has laid out the scroll bars the search brought, the whole row is in
    // sight, above the horizontal scroll bar.
    QCoreApplication::processEvents();
    EXPECT_TRUE(Tree()->horizontalScrollBar()->isVisible());
    const QRect after = Tree()->captionRect(found);
    EXPECT_GE(after.top(), 0);
    EXPECT_LE(after.bottom(), Tree()->viewport()->rect().bottom()) << Tree()->viewport()->height();
    // End, Home and keypad * at that depth.
    FocusTree();
    Key(Qt::Key_Home);
    EXPECT_EQ(Selected(), "a { a:?}");
    EXPECT_EQ(Tree()->horizontalScrollBar()->value(), 0);
    Key(Qt::Key_End);
    EXPECT_EQ(Selected(), "a (i16) 1");
    Tree()->viewport()->repaint();
    EXPECT_TRUE(ShownNodes() == ShownNodesByTheTree());
}

TEST_F(TreeViewTest, LongCaptionsScrollToTheirEndAndAreCutOnlyWhenDrawn)
{
    const std::string hundredK(100000, 'w');
    const std::string tenM(10 * 1024 * 1024, 'm');
    OpenText(R"({"a": ")" + hundredK + R"(", "b": ")" + tenM + R"("})");
    window->resize(800, 400);
    const TJSONNode* a = Nodes().TopLevel(0);
    const TJSONNode* b = Nodes().TopLevel(1);
    // Advances of a run, as fractional advances add up in one.
    auto advance = [&](char c) { return Tree()->fontMetrics().horizontalAdvance(QString(1000, QLatin1Char(c))) / 1000.0; };
    // The 100,000 characters are all measured (and drawn); the 10 MB caption up to its cut.
    EXPECT_GE(double(Tree()->captionWidth(a)), 0.99 * advance('w') * 100000);
    EXPECT_LT(double(Tree()->captionWidth(b)), 1.01 * advance('m') * (kDrawnCaptionChars + 10));
    EXPECT_GT(double(Tree()->captionWidth(b)), 0.99 * advance('m') * kDrawnCaptionChars);
    // The scroll bar reaches the end of the widest caption on the page.
    QScrollBar* h = Tree()->horizontalScrollBar();
    h->setValue(h->maximum());
    Tree()->viewport()->repaint();
    const QRect r = Tree()->captionRect(b);
    EXPECT_LE(r.right(), Tree()->viewport()->width() + 4);
    EXPECT_GE(r.right(), Tree()->viewport()->width() - 8);
    // Copying takes the whole caption.
    Select(Row("b"));
    window->EditCopy1Execute();
    ASSERT_TRUE(clipboard.text);
    EXPECT_EQ(clipboard.text->size(), 8 + tenM.size());
}

TEST_F(TreeViewTest, AScreenReaderReadsTheFocusedCaption)
{
    OpenText(kSample);
    FocusTree();
    QAccessibleInterface* tree = QAccessible::queryAccessibleInterface(Tree());
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->role(), QAccessible::Tree);
    EXPECT_EQ(tree->focusChild(), nullptr);
    Key(Qt::Key_Down);
    Key(Qt::Key_Down);
    QAccessibleInterface* item = tree->focusChild();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->role(), QAccessible::TreeItem);
    EXPECT_EQ(item->text(QAccessible::Name), "beta [var#3]");
    EXPECT_TRUE(item->state().focused);
    EXPECT_TRUE(item->state().expandable);
    EXPECT_TRUE(item->state().collapsed);
    EXPECT_EQ(item->parent(), tree);
    EXPECT_EQ(tree->childCount(), 1);
    EXPECT_EQ(tree->indexOfChild(item), 0);
    Key(Qt::Key_Down);
    EXPECT_EQ(tree->focusChild()->text(QAccessible::Name), "gamma (str) line1 line2");
}

TEST_F(TreeViewTest, TheListFollowsSearchesAndUserExpansion)
{
    OpenText(kSample);
    struct Step {
        const char* find;
        bool forward;
    };
    const Step steps[] = {{"z (bool)", true}, {"@2", true}, {"x (i16)", false}, {"nothing", true}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.find);
        window->logic().SetFindText(step.find);
        window->logic().Search(step.forward);
        EXPECT_EQ(Shown(), ShownByTheTree());
        if (Nodes().Selected())
            EXPECT_GE(Tree()->shownRowOf(Nodes().Selected()), 0);
    }
    Tree()->collapse(Row("beta"));
    EXPECT_EQ(Shown(), ShownByTheTree());
    Tree()->expand(Row("beta"));
    EXPECT_EQ(Shown(), ShownByTheTree());
}

} // namespace
} // namespace kavelo::testing
