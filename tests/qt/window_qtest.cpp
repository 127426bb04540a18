// The main window: its stored description, the start-up, the shortcuts and the find box, the
// double click, and the standard error report, driven through Qt events on the offscreen
// platform.
#include "qt_fixture.h"

#include "viewer/qt/access_label.h"

#include <QAction>
#include <QActionGroup>
#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QSignalSpy>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenuBar>
#include <QMimeData>
#include <QProcess>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QWindow>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <new>
#include <optional>

namespace kavelo::testing {
namespace {

// The sample gives the searches below fixed stops. "find" hits alpha (its caption previews y),
// then y, then y's part node. "(str)" hits y and gamma. "z (bool)" lies two levels down, under
// beta and #2. In the raw string \n stays a JSON escape, so gamma holds a line break once parsed.
constexpr char kSample[] =
    R"({"alpha": {"x": 1, "y": "find me"}, "beta": [1, 2, {"z": true}], "gamma": "line1\nline2", "empty": {}, "list": []})";

// ---------------------------------------------------------------------------------------------
// The stored description

TEST_F(WindowTest, ControlsHaveTheirNamesPlacesAndTexts)
{
    Open({});
    EXPECT_EQ(window->objectName(), "frmKavelo");
    EXPECT_EQ(window->size(), QSize(1072, 524));
    // The window surface takes the button colour of the palette. PaletteFollowsTheDesktop checks
    // that this still holds after the desktop's palette changes.
    EXPECT_EQ(window->palette().color(QPalette::Window), window->palette().color(QPalette::Button));
    // pixelSize() gives -1 for a font sized in points, so this also checks that the size was set
    // in pixels.
    EXPECT_EQ(window->font().pixelSize(), 13);

    // The geometry is relative to the parent, so the numbers mean something only together with the
    // check below that the parent is panSearch.
    struct Row {
        const char* name;
        QRect geometry;
        const char* text;
    };
    const Row rows[] = {
        {"Label1", QRect(8, 7, 29, 16), "&Find:"},
        {"txtFind", QRect(40, 4, 249, 25), ""},
        {"btnFindPrev", QRect(292, 4, 25, 25), "<"},
        {"btnFindNext", QRect(320, 4, 25, 25), ">"},
    };
    auto* panel = Child<QFrame>("panSearch");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QWidget* w = Child<QWidget>(row.name);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->parentWidget(), panel);
        if (w->objectName() == "Label1") {
            // The label sizes itself to its text when the font is wider than Tahoma.
            EXPECT_EQ(w->pos(), row.geometry.topLeft());
            EXPECT_GE(w->width(), row.geometry.width());
            EXPECT_EQ(w->height(), row.geometry.height());
        } else {
            EXPECT_EQ(w->geometry(), row.geometry);
        }
        // The text is read through the meta-object because label, line edit and button share no
        // base class with a text() method.
        const QString text = w->property("text").toString();
        EXPECT_EQ(text, QString::fromLatin1(row.text));
    }
    // QLabel treats the & of "&Find:" as a mnemonic only when it has a buddy. There is none here,
    // and the cast below checks that the label is a TAccessLabel instead.
    EXPECT_EQ(Child<QLabel>("Label1")->buddy(), nullptr);
    EXPECT_EQ(Child<QLabel>("Label1")->focusPolicy(), Qt::NoFocus);
    EXPECT_NE(qobject_cast<TAccessLabel*>(Child<QLabel>("Label1")), nullptr);
}

TEST_F(WindowTest, SearchBarIsDockedAtTheBottomAndHiddenAtStart)
{
    Open({});
    auto* panel = Child<QFrame>("panSearch");
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(panel->frameShape(), QFrame::NoFrame);
    // Hidden, the tree fills the whole client area.
    EXPECT_EQ(Tree()->geometry(), window->rect());

    window->resize(800, 400);
    panel->show();
    // The panel is 36 pixels high and sticks to the bottom edge: in a client area of 400 it starts
    // at 364, and the tree keeps the 364 above it. The new layout can arrive with a later event,
    // hence the wait.
    ASSERT_TRUE(WaitUntil([&] { return panel->geometry() == QRect(0, 400 - 36, 800, 36); }));
    EXPECT_EQ(Tree()->geometry(), QRect(0, 0, 800, 400 - 36));
    // The controls keep their places when the window is resized.
    EXPECT_EQ(FindBox()->geometry(), QRect(40, 4, 249, 25));
}

TEST_F(WindowTest, TabOrderIsTreeFindBoxPreviousNext)
{
    Open({});
    // The loop below skips invisible widgets, so with the bar hidden the find box and the buttons
    // would never be met.
    Child<QFrame>("panSearch")->show();
    // The chain is a ring. The walk starts at the tree and must come back to it after the last
    // button, which is why Tree() closes the list.
    QWidget* expected[] = {FindBox(), Child<QWidget>("btnFindPrev"), Child<QWidget>("btnFindNext"), Tree()};
    QWidget* w = Tree();
    for (QWidget* next : expected) {
        w = w->nextInFocusChain();
        // The chain also holds the label, which takes no focus, and unnamed inner widgets such as
        // viewports. They are passed over so that the controls a user can tab to are compared.
        while (w->focusPolicy() == Qt::NoFocus || !w->isVisible() || w->objectName().isEmpty())
            w = w->nextInFocusChain();
        EXPECT_EQ(w, next) << w->objectName().toStdString();
        // Going on from the expected widget and not from the one found keeps one wrong place from
        // making the later comparisons fail too.
        w = next;
    }
}

TEST_F(WindowTest, TreeSettings)
{
    Open({});
    TKaveloTreeView* tree = Tree();
    EXPECT_EQ(tree->indentation(), 19);
    EXPECT_EQ(tree->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_TRUE(tree->rootIsDecorated());
    EXPECT_TRUE(tree->isHeaderHidden());
    // Without sorting, the rows stay in the order the model gives them.
    EXPECT_FALSE(tree->isSortingEnabled());
    EXPECT_EQ(tree->selectionMode(), QAbstractItemView::SingleSelection);
    // The selection stays marked when the tree loses the focus.
    const QPalette p = tree->palette();
    EXPECT_EQ(p.color(QPalette::Inactive, QPalette::Highlight), p.color(QPalette::Active, QPalette::Highlight));
    EXPECT_EQ(p.color(QPalette::Inactive, QPalette::HighlightedText),
              p.color(QPalette::Active, QPalette::HighlightedText));
    // No tool tips for cut-off captions: the model has none to give.
    EXPECT_FALSE(Model().data(Model().index(0, 0), Qt::ToolTipRole).isValid());
}

TEST_F(WindowTest, CommandsHaveCaptionsCategoriesHintsAndShortcuts)
{
    Open({});
    struct Row {
        const char* name;
        const char* caption;
        const char* category;
        const char* shortcut;
        const char* shortHint;
        const char* longHint;
    };
    const Row rows[] = {
        {"EditCopy1", "&Copy", "Edit", "Ctrl+C", "Copy", "Copies the selection and puts it on the Clipboard"},
        {"EditCopyValue1", "Copy &value", "Edit", "Ctrl+Shift+C", "Copy value", "Copies the value only to the clipboard"},
        {"actFind", "Find...", "Search", "Ctrl+F", "", ""},
        {"actSearchPrev", "Search Previous", "Search", "Shift+F3", "", ""},
        {"actSearchNext", "Search Next", "Search", "F3", "", ""},
    };
    auto* list = Child<QActionGroup>("ActionList1");
    ASSERT_NE(list, nullptr);
    // These five are the whole group. The further commands that MoreCommandsTest checks belong to
    // no group, so adding one of them here would break both tests.
    EXPECT_EQ(list->actions().size(), 5);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto* a = Child<QAction>(row.name);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->text(), QString::fromLatin1(row.caption));
        EXPECT_EQ(a->property("category").toString(), QString::fromLatin1(row.category));
        EXPECT_EQ(a->shortcut(), QKeySequence(QString::fromLatin1(row.shortcut)));
        // A window shortcut fires wherever the focus is in the active window, but only for an
        // action that was added to a widget of that window. The check of window->actions() below
        // covers that second half.
        EXPECT_EQ(a->shortcutContext(), Qt::WindowShortcut);
        EXPECT_EQ(a->actionGroup(), list);
        EXPECT_TRUE(window->actions().contains(a));
        // For a command without hints only the status tip is checked to be empty.
        // QAction::toolTip() falls back to the caption when no tool tip was set, so it would not
        // be empty.
        if (*row.shortHint) {
            EXPECT_EQ(a->toolTip(), QString::fromLatin1(row.shortHint));
            EXPECT_EQ(a->statusTip(), QString::fromLatin1(row.longHint));
        } else {
            EXPECT_TRUE(a->statusTip().isEmpty());
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Start-up

TEST_F(WindowTest, NoFileShowsTheMessageNode)
{
    Open({});
    EXPECT_EQ(window->windowTitle(), "Kavelo");
    ASSERT_EQ(Model().rowCount(), 1);
    // The message is an ordinary row of the model, not a dialog, and it goes neither to the error
    // report nor into the window title.
    EXPECT_EQ(CaptionOf(Model().index(0, 0)), "No file specified.");
    EXPECT_FALSE(Model().hasChildren(Model().index(0, 0)));
    EXPECT_FALSE(Tree()->isExpanded(Model().index(0, 0)));
    EXPECT_TRUE(errors.messages.empty());
}

TEST_F(WindowTest, OneFileListsItsItemsAndNamesTheTitle)
{
    const std::string path = dir.write("two items.json", R"({"a": 1, "b": {"c": 2}})");
    Open({path});
    EXPECT_EQ(window->windowTitle().toStdString(), path + " - Kavelo");
    ASSERT_EQ(Model().rowCount(), 2);
    EXPECT_EQ(CaptionOf(Model().index(0, 0)), "a (i16) 1");
    // The caption of a closed object previews its members, so the text of c is visible before any
    // row for it exists.
    EXPECT_EQ(CaptionOf(Model().index(1, 0)), "b { c (i16) 2}");
    EXPECT_TRUE(Model().hasChildren(Model().index(1, 0)));
    EXPECT_FALSE(Tree()->isExpanded(Model().index(1, 0)));
    // Children are made on demand: b already claims to have some, which gives it its expand
    // button, yet its row count stays 0 until it is opened.
    EXPECT_EQ(Model().rowCount(Model().index(1, 0)), 0);
}

// With a single row at the top there is nothing to choose from, so it is opened at once.
// OneFileListsItsItemsAndNamesTheTitle is the counterpart: two rows, and b stays closed.
TEST_F(WindowTest, OneFileWithOneItemOpensIt)
{
    OpenText(R"(["x", "y"])");
    ASSERT_EQ(Model().rowCount(), 1);
    const QModelIndex top = Model().index(0, 0);
    // The top node has no name, so its caption begins with the blank that would follow one. Its
    // elements are named by position from 0, which makes "y" the node #1.
    EXPECT_EQ(CaptionOf(top), " [str#2]");
    EXPECT_TRUE(Tree()->isExpanded(top));
    ASSERT_EQ(Model().rowCount(top), 2);
    EXPECT_EQ(CaptionOf(Model().index(1, 0, top)), "#1 (str) y");
}

TEST_F(WindowTest, SeveralFilesMakeOneNodePerFile)
{
    const std::string a = dir.write("a.json", R"({"k": 1})");
    const std::string b = dir.write("b file.json", R"({})");
    Open({a, b});
    // With more than one file the title names none of them; the paths stand in the rows instead.
    EXPECT_EQ(window->windowTitle(), "Kavelo");
    ASSERT_EQ(Model().rowCount(), 2);
    for (int r = 0; r < 2; ++r) {
        SCOPED_TRACE(r);
        const QModelIndex i = Model().index(r, 0);
        EXPECT_EQ(CaptionOf(i), r == 0 ? a : b);
        // Both nodes claim children, even the one whose file holds an empty object, and neither is
        // opened by the start-up.
        EXPECT_TRUE(Model().hasChildren(i));
        EXPECT_FALSE(Tree()->isExpanded(i));
    }
}

TEST_F(WindowTest, MissingFileIsReportedAndTheWindowWorks)
{
    const std::string missing = dir.file("missing.json");
    Open({missing});
    // The title is set although the file could not be opened, and the window still comes up with
    // an empty tree.
    EXPECT_EQ(window->windowTitle().toStdString(), missing + " - Kavelo");
    EXPECT_EQ(Model().rowCount(), 0);
    ASSERT_EQ(errors.messages.size(), 1u);
    // rfind with position 0 is a test for "starts with". What follows the path is the system's own
    // wording, so it is left out of the comparison.
    EXPECT_EQ(errors.messages[0].rfind("Cannot open file \"" + missing + "\". ", 0), 0u) << errors.messages[0];
    EXPECT_TRUE(window->isVisible());
}

TEST_F(WindowTest, SecondOfSeveralFilesMissingStopsTheStartUp)
{
    const std::string a = dir.write("a.json", R"({"k": 1})");
    const std::string missing = dir.file("missing.json");
    const std::string c = dir.write("c.json", R"({"k": 3})");
    Open({a, missing, c});
    // The start-up goes file by file and makes the node before it opens the file. The missing file
    // therefore has a row without children, while c.json, which comes after it, has no row at all.
    ASSERT_EQ(Model().rowCount(), 2);
    EXPECT_EQ(CaptionOf(Model().index(1, 0)), missing);
    EXPECT_FALSE(Model().hasChildren(Model().index(1, 0)));
    EXPECT_TRUE(Model().hasChildren(Model().index(0, 0)));
    ASSERT_EQ(errors.messages.size(), 1u);
}

TEST_F(WindowTest, ParseErrorIsShownAndTheItemsBeforeItStay)
{
    // The array of b is closed with a brace, so parsing fails after a has been read completely.
    const std::string path = dir.write("bad.json", R"({"a": 1, "b": [1, 2})");
    Open({path});
    // A parse error goes to the message box, whereas a file that cannot be opened goes to the
    // error report. The two fakes are checked separately to keep these paths apart.
    ASSERT_EQ(box.texts.size(), 1u);
    EXPECT_EQ(box.texts[0].rfind("Error loading \"" + path + "\":", 0), 0u) << box.texts[0];
    EXPECT_TRUE(errors.messages.empty());
    // Whether the broken b leaves a row behind is left open here; a, read before the error, has to
    // be there.
    EXPECT_GE(Model().rowCount(), 1);
    EXPECT_EQ(CaptionOf(Model().index(0, 0)), "a (i16) 1");
}

TEST_F(WindowTest, TitleIsWidenedFromTheCodePage)
{
    CodePageScope cp(orvane::platform::CP_WINDOWS_1252);
    // The byte E9 is é in Windows-1252 but is not valid UTF-8 on its own. The title must hold the
    // widened letter, written below as the UTF-8 pair C3 A9.
    const std::string path = dir.write("caf\xE9.json", R"({"a": 1})");
    Open({path});
    EXPECT_TRUE(window->windowTitle().endsWith(QString::fromUtf8("caf\xC3\xA9.json - Kavelo")))
        << window->windowTitle().toStdString();
    EXPECT_EQ(Model().rowCount(), 1);
}

// ---------------------------------------------------------------------------------------------
// Shortcuts and the find box

class ShortcutTest : public WindowTest {
protected:
    // Each test starts with alpha selected and the tree focused. A failed assertion in SetUp keeps
    // the test body from running, so the bodies can rely on both.
    void SetUp() override
    {
        WindowTest::SetUp();
        OpenText(kSample);
        alpha = Row("alpha");
        Select(alpha);
        Tree()->setFocus();
        ASSERT_TRUE(WaitUntil([&] { return Tree()->hasFocus(); }));
    }
    // The panel is shown first, because a hidden control cannot take the focus. The assertion
    // returns from this helper only; it marks the test as failed, but the caller goes on.
    void FocusFindBox(const QString& text)
    {
        Child<QFrame>("panSearch")->show();
        FindBox()->setText(text);
        FindBox()->setFocus();
        ASSERT_TRUE(WaitUntil([&] { return FindBox()->hasFocus(); }));
    }
    // A plain index, not a persistent one. It stays usable because these tests only add child rows
    // below the top-level nodes and never reload or reorder the top level.
    QModelIndex alpha;
};

TEST_F(ShortcutTest, CopyCommandsWithTheTreeFocused)
{
    QTest::keyClick(Tree(), Qt::Key_C, Qt::ControlModifier);
    ASSERT_TRUE(clipboard.text);
    // Copy takes the caption as the tree shows it, with type names and preview. Copy value, below,
    // gives the same node as compact JSON.
    EXPECT_EQ(*clipboard.text, R"(alpha { x (i16) 1, y: "find me"})");
    QTest::keyClick(Tree(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(*clipboard.text, R"({"x":1,"y":"find me"})");
    // Two key presses make exactly two writes, so neither shortcut ran the other command as well.
    EXPECT_EQ(clipboard.puts, 2);
}

TEST_F(ShortcutTest, FindShowsTheBarAndItStays)
{
    // The text is there beforehand so that the test can see Ctrl+F select it, ready to be typed
    // over.
    FindBox()->setText("abc");
    QTest::keyClick(Tree(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(Child<QFrame>("panSearch")->isVisible());
    ASSERT_TRUE(WaitUntil([&] { return FindBox()->hasFocus(); }));
    EXPECT_EQ(FindBox()->selectedText(), "abc");
    EXPECT_TRUE(window->logic().SearchBarVisible());

    // F3 moves the focus back to the tree but must not hide the bar. A second Ctrl+F must not hide
    // it either: the command shows the bar and does not toggle it.
    QTest::keyClick(FindBox(), Qt::Key_F3);
    ASSERT_TRUE(WaitUntil([&] { return Tree()->hasFocus(); }));
    EXPECT_TRUE(Child<QFrame>("panSearch")->isVisible());
    QTest::keyClick(FindBox(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(Child<QFrame>("panSearch")->isVisible());
}

TEST_F(ShortcutTest, SearchShortcutsWorkFromEitherControl)
{
    // Each step starts from the node the step before it selected, so the order of the rows
    // matters. The last one lands on alpha because its caption previews y and so contains "find
    // me" itself.
    struct Step {
        bool fromFindBox;
        Qt::KeyboardModifiers mods;
        const char* selected;
    };
    // From alpha: forward to y and its part node, back to y.
    const Step steps[] = {
        {false, Qt::NoModifier, "y (str) find me"},
        {true, Qt::NoModifier, "@1 <0..7> find me"},
        {true, Qt::ShiftModifier, "y (str) find me"},
        {false, Qt::ShiftModifier, R"(alpha { x (i16) 1, y: "find me"})"},
    };
    // The first step presses F3 in the tree before FocusFindBox has run, so the search text has to
    // be in place by now.
    window->logic().SetFindText("find");
    FindBox()->setText("find");
    for (const Step& step : steps) {
        SCOPED_TRACE(step.selected);
        QWidget* target = Tree();
        if (step.fromFindBox) {
            FocusFindBox("find");
            target = FindBox();
        } else {
            Tree()->setFocus();
            ASSERT_TRUE(WaitUntil([&] { return Tree()->hasFocus(); }));
        }
        QTest::keyClick(target, Qt::Key_F3, step.mods);
        EXPECT_EQ(SelectedCaption(), step.selected);
        // A search gives the focus to the tree even when it was started from the find box, and it
        // leaves no wait cursor behind.
        EXPECT_TRUE(WaitUntil([&] { return Tree()->hasFocus(); }));
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
}

// Ctrl+Shift+C acts on the node selected in the tree wherever the focus is. What is copied is the
// value of alpha, not the text in the box.
TEST_F(ShortcutTest, CopyValueWorksFromTheFindBox)
{
    FocusFindBox("text");
    QTest::keyClick(FindBox(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(clipboard.text);
    EXPECT_EQ(*clipboard.text, R"({"x":1,"y":"find me"})");
}

// Counts the Ctrl+C presses that reach a control.
class CtrlCCounter : public QObject {
public:
    int presses = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        // Qt offers a key to the shortcuts before it delivers the KeyPress. When an action takes
        // the key no KeyPress arrives, so this count tells which of the two got it.
        if (e->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(e);
            if (k->key() == Qt::Key_C && k->modifiers() == Qt::ControlModifier)
                ++presses;
        }
        // False lets the event go on to the control, so counting changes nothing in its behaviour.
        return false;
    }
};

TEST_F(ShortcutTest, CtrlCInTheFindBoxFollowsItsSelection)
{
    // Two clipboards are in play: the fake records what the commands write, while the line edit's
    // own copy would go to the real one. As long as "sentinel" is still there, the box did not
    // copy by itself.
    QGuiApplication::clipboard()->setText("sentinel");
    CtrlCCounter counter;

    // Nothing selected: the command is unavailable and the box gets the key.
    FocusFindBox("some text");
    // The state of the command depends on the selection in the box, so it is cleared explicitly
    // before the first half.
    FindBox()->deselect();
    FindBox()->installEventFilter(&counter);
    EXPECT_FALSE(Child<QAction>("EditCopy1")->isEnabled());
    QTest::keyClick(FindBox(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard.puts, 0);
    EXPECT_EQ(counter.presses, 1);
    EXPECT_EQ(FindBox()->text(), "some text");

    // Text selected: the command runs instead of the box's own copy.
    FindBox()->setSelection(0, 4);
    EXPECT_TRUE(Child<QAction>("EditCopy1")->isEnabled());
    QTest::keyClick(FindBox(), Qt::Key_C, Qt::ControlModifier);
    ASSERT_EQ(clipboard.puts, 1);
    // The command copies the caption of the selected node, not the four marked letters "some".
    EXPECT_EQ(*clipboard.text, R"(alpha { x (i16) 1, y: "find me"})");
    EXPECT_EQ(counter.presses, 1);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "sentinel");

    // Back in the tree the command is available again.
    Tree()->setFocus();
    ASSERT_TRUE(WaitUntil([&] { return Tree()->hasFocus(); }));
    EXPECT_TRUE(Child<QAction>("EditCopy1")->isEnabled());
    FindBox()->removeEventFilter(&counter);
}

TEST_F(ShortcutTest, EnterInTheFindBoxSearchesOnceAndIsNotTyped)
{
    FocusFindBox("find");
    // returnPressed would be sent by the line edit itself. A count of 0 shows that Enter was taken
    // before the box could handle it.
    QSignalSpy returns(FindBox(), &QLineEdit::returnPressed);
    QTest::keyClick(FindBox(), Qt::Key_Return);
    EXPECT_EQ(SelectedCaption(), "y (str) find me");
    EXPECT_EQ(returns.count(), 0);
    EXPECT_EQ(FindBox()->text(), "find");
    ASSERT_TRUE(WaitUntil([&] { return Tree()->hasFocus(); }));
    // The tree has the focus now: a second Enter does not search again.
    QTest::keyClick(Tree(), Qt::Key_Return);
    EXPECT_EQ(SelectedCaption(), "y (str) find me");
    // Other keys are typed as usual.
    FocusFindBox("fin");
    // The cursor goes to the end without marking anything, so the typed d is appended: "fin"
    // becomes "find".
    FindBox()->end(false);
    QTest::keyClick(FindBox(), Qt::Key_D);
    EXPECT_EQ(FindBox()->text(), "find");
    // The search text follows the box as it is typed into, with no search needed to hand it over.
    EXPECT_EQ(window->logic().FindText(), "find");
}

TEST_F(ShortcutTest, ButtonsSearchForwardAndBackward)
{
    // The search looks at whole captions, type names included. alpha's preview writes y without
    // its type, so y is the first hit; the next is gamma, whose line break the caption shows as a
    // blank.
    FocusFindBox("(str)");
    QTest::mouseClick(Child<QPushButton>("btnFindNext"), Qt::LeftButton);
    EXPECT_EQ(SelectedCaption(), "y (str) find me");
    QTest::mouseClick(Child<QPushButton>("btnFindNext"), Qt::LeftButton);
    EXPECT_EQ(SelectedCaption(), "gamma (str) line1 line2");
    QTest::mouseClick(Child<QPushButton>("btnFindPrev"), Qt::LeftButton);
    EXPECT_EQ(SelectedCaption(), "y (str) find me");
    EXPECT_TRUE(WaitUntil([&] { return Tree()->hasFocus(); }));
}

// Finding a node opens its ancestors, here beta and its element #2. Nodes that were merely
// searched through get their children made but stay closed.
TEST_F(ShortcutTest, SearchOpensTheMatchAndLeavesOtherNodesClosed)
{
    FocusFindBox("z (bool)");
    QTest::keyClick(FindBox(), Qt::Key_F3);
    EXPECT_EQ(SelectedCaption(), "z (bool) true");
    const QModelIndex beta = Row("beta");
    const QModelIndex element = Row("#2", beta);
    EXPECT_TRUE(Tree()->isExpanded(beta));
    EXPECT_TRUE(Tree()->isExpanded(element));
    EXPECT_EQ(Tree()->currentIndex(), Row("z", element));
    // alpha's children were made on the way, but alpha stays closed.
    EXPECT_FALSE(Tree()->isExpanded(alpha));
    EXPECT_EQ(Model().rowCount(alpha), 2);
    // gamma was passed too: its parts exist, closed.
    EXPECT_FALSE(Tree()->isExpanded(Row("gamma")));
}

// ---------------------------------------------------------------------------------------------
// Tree

TEST_F(WindowTest, DoubleClickCopiesTheValue)
{
    OpenText(R"({"a": 1, "b": {"c": true}})");
    // The tree gets a definite size so that the row of b has a rectangle whose centre can be
    // clicked.
    Tree()->resize(600, 300);
    const QModelIndex b = Row("b");
    const QRect rect = Tree()->visualRect(b);
    ASSERT_TRUE(rect.isValid());
    // A real double click begins with a single one, which selects the row. QTest::mouseDClick is
    // sent after it to finish the gesture.
    QTest::mouseClick(Tree()->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(Tree()->viewport(), Qt::LeftButton, {}, rect.center());
    EXPECT_EQ(SelectedCaption(), "b { c: true}");
    ASSERT_TRUE(clipboard.text);
    EXPECT_EQ(*clipboard.text, R"({"c":true})");
}

TEST_F(WindowTest, UserExpansionMakesTheChildrenFirst)
{
    OpenText(R"({"a": {"b": 1, "c": [1, 2]}, "e": {}})");
    const QModelIndex a = Row("a");
    // The spy counts insertions, not rows. Both children of a must arrive in one insertion, which
    // is why 1 is expected for two rows.
    QSignalSpy inserted(&Model(), &QAbstractItemModel::rowsInserted);
    Tree()->expand(a);
    EXPECT_TRUE(Tree()->isExpanded(a));
    ASSERT_EQ(Model().rowCount(a), 2);
    EXPECT_EQ(inserted.count(), 1);
    // The view and the node tree each keep an expanded state, and the two have to agree after
    // every change made in the view.
    EXPECT_TRUE(Model().nodeAt(a)->Expanded());
    EXPECT_TRUE(Model().nodeAt(a)->ChildrenLoaded());

    // An object without items loses its button when opened.
    const QModelIndex e = Row("e");
    // Before it is opened, e claims children like any object that has not been looked into.
    // Opening it finds none, so the claim is withdrawn and the node does not count as expanded.
    EXPECT_TRUE(Model().hasChildren(e));
    Tree()->expand(e);
    EXPECT_FALSE(Model().hasChildren(e));
    EXPECT_FALSE(Tree()->isExpanded(e));

    // Collapsing follows into the node tree; opening again adds nothing.
    Tree()->collapse(a);
    EXPECT_FALSE(Model().nodeAt(a)->Expanded());
    Tree()->expand(a);
    EXPECT_EQ(Model().rowCount(a), 2);
    // Still the one insertion from the first opening: the children of a were kept while it was
    // collapsed, and opening e inserted nothing.
    EXPECT_EQ(inserted.count(), 1);
}

// The node tree holds no selection of its own that could differ: clearing it in the view leaves no
// selected node there.
TEST_F(WindowTest, SelectionInTheViewIsTheTreeSelection)
{
    OpenText(R"({"a": 1, "b": 2})");
    Select(Row("b"));
    EXPECT_EQ(Nodes().Selected(), Model().nodeAt(Row("b")));
    Tree()->selectionModel()->clearSelection();
    EXPECT_EQ(Nodes().Selected(), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Beyond the five commands: copy path, open, drop, close

// Records the windows it is asked to start; `failing` refuses as a program that cannot start.
struct FakeLauncher final : IViewerLauncher {
    // One entry for each window started, holding all the files that window was given.
    std::vector<QStringList> started;
    bool failing = false;
    void StartViewer(const QStringList& files) override
    {
        // The error is thrown before anything is recorded, so a refused start leaves the list as
        // it was.
        if (failing)
            throw ELaunchError("/no/such/kavelo");
        started.push_back(files);
    }
};

class MoreCommandsTest : public WindowTest {
protected:
    // The window is built here because it needs the launcher among its services. It has to be
    // active before a test presses keys, since window shortcuts fire only in the active window.
    void OpenWithLauncher(const std::string& json)
    {
        window = std::make_unique<TfrmKavelo>(std::vector<std::string>{dir.write("doc.json", json)},
                                              TfrmKaveloServices{&box, &clipboard, nullptr, nullptr, &launcher});
        window->show();
        ASSERT_TRUE(WaitUntil([&] { return window->shown(); }));
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    FakeLauncher launcher;
};

TEST_F(MoreCommandsTest, CommandsAndShortcutsOutsideTheActionList)
{
    OpenWithLauncher(R"({"a": 1})");
    struct Row {
        const char* name;
        const char* caption;
        QList<QKeySequence> shortcuts;
    };
    const Row rows[] = {
        {"EditCopyPath1", "Copy &path", {QKeySequence("Ctrl+Alt+C")}},
        {"EditCopyJson1", "Copy &JSON", {QKeySequence("Ctrl+Alt+J")}},
        {"actGoToPath", "&Go to path...", {QKeySequence("Ctrl+L")}},
        {"actReload", "&Reload", {QKeySequence("F5")}},
        {"actOpen", "&Open...", {QKeySequence("Ctrl+O")}},
        {"actClose", "&Close", {QKeySequence("Ctrl+W"), QKeySequence("Ctrl+Q")}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto* a = Child<QAction>(row.name);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->text(), QString::fromLatin1(row.caption));
        EXPECT_EQ(a->shortcuts(), row.shortcuts);
        EXPECT_EQ(a->shortcutContext(), Qt::WindowShortcut);
        // These actions stay out of ActionList1, which keeps its five. They are still added to the
        // window, without which their shortcuts would not work.
        EXPECT_EQ(a->actionGroup(), nullptr);
        EXPECT_TRUE(window->actions().contains(a));
    }
    // Still no menu bar, tool bar, status bar or context menu.
    EXPECT_TRUE(window->findChildren<QMenuBar*>().isEmpty());
    EXPECT_TRUE(window->findChildren<QToolBar*>().isEmpty());
    EXPECT_TRUE(window->findChildren<QStatusBar*>().isEmpty());
    EXPECT_EQ(Tree()->contextMenuPolicy(), Qt::NoContextMenu);
    EXPECT_FALSE(window->windowIcon().isNull());
}

TEST_F(MoreCommandsTest, CtrlAltCCopiesThePathFromEitherControl)
{
    OpenWithLauncher(R"({"obs": {"a b": [0, {"k": true}]}})");
    // A search is used to reach a nested node without expanding the levels by hand.
    window->logic().SetFindText("k (bool)");
    window->actSearchNextExecute();
    ASSERT_TRUE(WaitUntil([&] { return Tree()->hasFocus(); }));
    QTest::keyClick(Tree(), Qt::Key_C, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(clipboard.text);
    // In a path a member name with a blank is quoted and an array position counts from 0, so the
    // object holding k, second in the array, is [1].
    EXPECT_EQ(*clipboard.text, R"(.obs."a b"[1].k)");
    Child<QFrame>("panSearch")->show();
    FindBox()->setFocus();
    ASSERT_TRUE(WaitUntil([&] { return FindBox()->hasFocus(); }));
    // The first result is cleared, so the check below can pass only if the second key press writes
    // again.
    clipboard.text.reset();
    QTest::keyClick(FindBox(), Qt::Key_C, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(clipboard.text);
    EXPECT_EQ(*clipboard.text, R"(.obs."a b"[1].k)");
}

TEST_F(MoreCommandsTest, CtrlAltJCopiesTheJsonTextFromEitherControl)
{
    OpenWithLauncher(R"({"obs": {"list": [0.1, {"k": true}, []]}})");
    window->logic().GoToPath(u".obs.list");
    ASSERT_TRUE(WaitUntil([&] { return Tree()->hasFocus(); }));
    QTest::keyClick(Tree(), Qt::Key_J, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(clipboard.text);
    // Copy JSON writes the value over several lines, indented by two blanks a level, while the
    // empty array stays on one line. Copy value would give compact text.
    EXPECT_EQ(*clipboard.text, "[\n  0.1,\n  {\n    \"k\": true\n  },\n  []\n]");
    Child<QFrame>("panSearch")->show();
    FindBox()->setFocus();
    ASSERT_TRUE(WaitUntil([&] { return FindBox()->hasFocus(); }));
    clipboard.text.reset();
    QTest::keyClick(FindBox(), Qt::Key_J, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(clipboard.text);
    EXPECT_EQ(clipboard.puts, 2);
    EXPECT_TRUE(errors.messages.empty());
}

// Answers the Go to path dialog once it is open: with the text to go to, or none to cancel; keeps
// what the dialog showed when it opened.
// The window active again once a dialog closed (the offscreen platform does not give it back).
void Reactivate(QWidget* window)
{
    // Window shortcuts need an active window. Without this the next Ctrl+L of a test would do
    // nothing.
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
}

// The dialog is modal, so the key press that opens it returns only once it is closed. Arm() must
// therefore be called before the key press; the timer then fires in the dialog's own event loop.
// The timers hold a pointer to this object, so it must stay where it is until it has answered.
struct PathDialogAnswer {
    std::optional<QString> text;
    QString title, label, shown;
    bool allSelected = false;
    bool answered = false;
    void Arm()
    {
        QTimer::singleShot(0, [this] { Poll(); });
    }
    void Poll()
    {
        auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        // Until the right dialog is the active modal widget, the timer is set again for 10 ms
        // later.
        if (!dialog || dialog->objectName() != "dlgGoToPath") {
            QTimer::singleShot(10, [this] { Poll(); });
            return;
        }
        title = dialog->windowTitle();
        label = dialog->labelText();
        auto* edit = dialog->findChild<QLineEdit*>("txtPath");
        shown = edit ? edit->text() : QString("(no edit box)");
        // This is also true when the box is empty, so it says something only for a dialog that
        // opened with a path in it.
        allSelected = edit && edit->selectedText() == edit->text();
        answered = true;
        // Without a text the dialog is cancelled. With one, Return in the box accepts it as a user
        // would.
        if (!text) {
            dialog->reject();
            return;
        }
        edit->setText(*text);
        QTest::keyClick(edit, Qt::Key_Return);
    }
};

TEST_F(MoreCommandsTest, CtrlLGoesToAPathAskedInADialog)
{
    OpenWithLauncher(R"({"obs": {"a b": [0, {"k": true}]}, "n": 1})");
    PathDialogAnswer answer;
    answer.text = QString::fromUtf8(R"(.obs."a b"[1].k)");
    answer.Arm();
    QTest::keyClick(Tree(), Qt::Key_L, Qt::ControlModifier);
    ASSERT_TRUE(answer.answered);
    Reactivate(window.get());
    EXPECT_EQ(answer.title, "Go to path");
    EXPECT_EQ(answer.label, "Path, as Copy path (Ctrl+Alt+C) writes it, e.g. .items[0].name:");
    EXPECT_EQ(answer.shown, "");
    EXPECT_EQ(SelectedCaption(), "k (bool) true");
    // focusWidget() gives the window's own focus child, which does not depend on the window being
    // active at that moment.
    EXPECT_TRUE(WaitUntil([&] { return window->focusWidget() == Tree(); }));
    EXPECT_TRUE(Tree()->isExpanded(Model().indexOf(Nodes().Selected()->Parent())));
    // The next time it starts from the selected node's path; cancelled, nothing changes.
    answer = PathDialogAnswer();
    answer.Arm();
    QTest::keyClick(Tree(), Qt::Key_L, Qt::ControlModifier);
    ASSERT_TRUE(answer.answered);
    Reactivate(window.get());
    EXPECT_EQ(answer.shown, R"(.obs."a b"[1].k)");
    EXPECT_TRUE(answer.allSelected);
    EXPECT_EQ(SelectedCaption(), "k (bool) true");
    // A path that leads nowhere: the message box, and the selection stays.
    answer = PathDialogAnswer();
    // obs exists but has no member x. The message first repeats the whole path asked for, then
    // names the part that could be followed and the member missing there.
    answer.text = QString(".obs.x");
    answer.Arm();
    QTest::keyClick(Tree(), Qt::Key_L, Qt::ControlModifier);
    ASSERT_TRUE(answer.answered);
    Reactivate(window.get());
    // Comparing the whole vector also shows that this was the first message: neither the
    // successful jump nor the cancelled dialog raised one.
    EXPECT_EQ(box.texts, std::vector<std::string>{"Path not found: .obs.x\r\n.obs has no member \"x\"."});
    EXPECT_EQ(box.captions, std::vector<std::string>{"Kavelo"});
    EXPECT_EQ(SelectedCaption(), "k (bool) true");
    // From the find box too.
    Child<QFrame>("panSearch")->show();
    FindBox()->setFocus();
    ASSERT_TRUE(WaitUntil([&] { return FindBox()->hasFocus(); }));
    answer = PathDialogAnswer();
    answer.text = QString(".n");
    answer.Arm();
    QTest::keyClick(FindBox(), Qt::Key_L, Qt::ControlModifier);
    ASSERT_TRUE(answer.answered);
    EXPECT_EQ(SelectedCaption(), "n (i16) 1");
    EXPECT_TRUE(errors.messages.empty());
}

TEST_F(MoreCommandsTest, F5ReadsAChangedFileAgain)
{
    OpenWithLauncher(R"({"a": {"b": [1, 2]}, "c": 3})");
    const std::string file = dir.file("doc.json");
    window->logic().GoToPath(u".a.b[1]");
    ASSERT_EQ(SelectedCaption(), "#1 (i16) 2");
    // Unchanged: nothing happens.
    const TJSONNode* before = Nodes().Selected();
    QTest::keyClick(Tree(), Qt::Key_F5);
    EXPECT_EQ(Nodes().Selected(), before);
    const auto time = std::filesystem::last_write_time(file);
    dir.write("doc.json", R"({"a": {"b": [10, 20, 30]}, "d": 4})");
    // Both writes can fall within the resolution of the file time. Setting the time one second
    // past the old one makes the file differ for certain.
    std::filesystem::last_write_time(file, time + std::chrono::seconds(1));
    QTest::keyClick(Tree(), Qt::Key_F5);
    // The selection comes back by its place, .a.b[1], not by its value: the element was 2 and is
    // now 20. The open nodes are restored as well, and c has given way to d.
    EXPECT_EQ(SelectedCaption(), "#1 (i16) 20");
    const QModelIndex a = Row("a {");
    EXPECT_TRUE(Tree()->isExpanded(a));
    EXPECT_TRUE(Tree()->isExpanded(Row("b [", a)));
    EXPECT_EQ(Model().rowCount(Row("b [", a)), 3);
    EXPECT_EQ(Model().rowCount(), 2);
    EXPECT_EQ(CaptionOf(Model().index(1, 0)), "d (i16) 4");
    EXPECT_TRUE(box.texts.empty());
    EXPECT_TRUE(errors.messages.empty());
    // A file gone: the error report, the window as it was.
    std::filesystem::remove(file);
    QTest::keyClick(Tree(), Qt::Key_F5);
    ASSERT_TRUE(WaitUntil([&] { return !errors.messages.empty(); }));
    // The failed reload is reported once, and the tree read before it stays with its selection.
    EXPECT_EQ(errors.messages, std::vector<std::string>{"Cannot open file \"" + file + "\". No such file or directory"});
    EXPECT_EQ(SelectedCaption(), "#1 (i16) 20");
}

TEST_F(MoreCommandsTest, DroppedFilesOpenInANewWindow)
{
    OpenWithLauncher(R"({"a": 1})");
    const std::string b = dir.write("b.json", "{}");
    const std::string c = dir.write("c d.json", "[]");
    QMimeData data;
    // A mixed drop: the web address is left out, and the two local files go together, in their
    // order, to one new window. So one start with two names is expected.
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(b)), QUrl("https://example.com/x.json"),
                  QUrl::fromLocalFile(QString::fromStdString(c))});
    const QPoint at = window->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window.get(), &drop);
    ASSERT_EQ(launcher.started.size(), 1u);
    EXPECT_EQ(launcher.started[0], QStringList({QString::fromStdString(b), QString::fromStdString(c)}));
    // This window keeps its own file.
    EXPECT_EQ(Model().rowCount(), 1);

    // Nothing local: refused, nothing started.
    QMimeData remote;
    remote.setUrls({QUrl("https://example.com/x.json")});
    QDragEnterEvent refused(at, Qt::CopyAction, &remote, Qt::LeftButton, Qt::NoModifier);
    // The event is marked as ignored beforehand, so it could be accepted only by the window's
    // handler.
    refused.ignore();
    QCoreApplication::sendEvent(window.get(), &refused);
    EXPECT_FALSE(refused.isAccepted());
    // An empty list of files starts nothing, so the count stays at the one window from the drop.
    window->OpenInNewWindow({});
    EXPECT_EQ(launcher.started.size(), 1u);
}

TEST_F(MoreCommandsTest, AWindowThatCannotStartIsReported)
{
    OpenWithLauncher(R"({"a": 1})");
    launcher.failing = true;
    // The launcher's exception does not leave OpenInNewWindow; it ends as one message in the error
    // report.
    window->OpenInNewWindow({"x.json"});
    ASSERT_EQ(errors.messages.size(), 1u);
    EXPECT_EQ(errors.messages[0], "Cannot start \"/no/such/kavelo\"");
}

TEST(QtServices, LauncherStartsTheProgramDirectlyWithTheNames)
{
    // Names a shell would act on reach the program unchanged, each as one argument.
    TempFolder dir;
    const std::string out = dir.file("args.txt");
    // The script writes each argument it receives on a line of its own, so a name split at its
    // blanks would show up as extra lines.
    const std::string script = dir.write("record.sh", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + out + "\"\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    const QString program = QString::fromStdString(script);
    const QStringList names = {"a b.json", "$(touch pwned).json", "; rm -rf x", "-style"};
    ASSERT_TRUE(QProcess::startDetached(program, names));
    // The process is detached, so there is nothing to wait on but its output. The four lines take
    // 9, 20, 11 and 7 bytes: after three of them the file has exactly 40, so more than 40 means
    // that the last name has been reached.
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(out) && std::filesystem::file_size(out) > 40; }));
    std::ifstream in(out);
    std::string line;
    QStringList got;
    while (std::getline(in, line))
        got.push_back(QString::fromStdString(line));
    EXPECT_EQ(got, names);
    EXPECT_FALSE(std::filesystem::exists(dir.file("pwned).json")));
    EXPECT_EQ(std::string(ELaunchError("/x/kavelo").what()), "Cannot start \"/x/kavelo\"");
}

TEST_F(MoreCommandsTest, CtrlWAndCtrlQCloseTheWindow)
{
    for (const QKeySequence& keys : {QKeySequence("Ctrl+W"), QKeySequence("Ctrl+Q")}) {
        SCOPED_TRACE(keys.toString().toStdString());
        OpenWithLauncher(R"({"a": 1})");
        Tree()->setFocus();
        ASSERT_TRUE(WaitUntil([&] { return Tree()->hasFocus(); }));
        QTest::keySequence(Tree(), keys);
        EXPECT_TRUE(WaitUntil([&] { return !window->isVisible(); }));
        // The closed window is destroyed before the next turn builds its own.
        window.reset();
    }
}

TEST_F(WindowTest, PaletteFollowsTheDesktop)
{
    Open({});
    // The palette belongs to the whole application, so it is kept and put back at the end for the
    // tests that follow.
    const QPalette old = QApplication::palette();
    // The constructor takes the button colour first and the window colour second. They differ on
    // purpose: the window must come out as 0x353535, the button colour, and not as 0x252525.
    QPalette dark(QColor(0x35, 0x35, 0x35), QColor(0x25, 0x25, 0x25));
    dark.setColor(QPalette::Base, QColor(0x20, 0x20, 0x20));
    dark.setColor(QPalette::Text, QColor(0xe0, 0xe0, 0xe0));
    QApplication::setPalette(dark);
    QCoreApplication::processEvents();
    EXPECT_EQ(window->palette().color(QPalette::Window), dark.color(QPalette::Button));
    EXPECT_EQ(Tree()->palette().color(QPalette::Base), dark.color(QPalette::Base));
    EXPECT_EQ(Tree()->palette().color(QPalette::Text), dark.color(QPalette::Text));
    // The inactive highlight is a change made on top of the desktop's palette, so it has to be
    // made again whenever that palette is replaced.
    EXPECT_EQ(Tree()->palette().color(QPalette::Inactive, QPalette::Highlight),
              Tree()->palette().color(QPalette::Active, QPalette::Highlight));
    QApplication::setPalette(old);
    QCoreApplication::processEvents();
    EXPECT_EQ(window->palette().color(QPalette::Window), old.color(QPalette::Button));
}

TEST_F(WindowTest, FilesAreLoadedBeforeTheWindowIsShown)
{
    // The window is built here directly so that the timer below can be running before show() is
    // called.
    window = std::make_unique<TfrmKavelo>(std::vector<std::string>{dir.write("a.json", R"({"a": 1, "b": 2})")},
                                          TfrmKaveloServices{&box, &clipboard, nullptr, nullptr});
    bool loadedWhenExposed = false;
    bool exposedChecked = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // The state is recorded once, at the first moment the platform reports the window as
        // exposed. Later turns of the timer must not overwrite it, since by then the files would
        // be loaded in any case.
        if (!exposedChecked && window->windowHandle() && window->windowHandle()->isExposed()) {
            exposedChecked = true;
            loadedWhenExposed = window->shown() && Model().rowCount() == 2;
        }
    });
    poll.start(0);
    window->show();
    // The start-up ran inside show(), before the window could be drawn.
    EXPECT_TRUE(window->shown());
    EXPECT_EQ(Model().rowCount(), 2);
    ASSERT_TRUE(WaitUntil([&] { return exposedChecked; }));
    EXPECT_TRUE(loadedWhenExposed);
    // The wait cursor, if one was set during loading, has been taken away again.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Errors

TEST_F(WindowTest, FailingHandlerIsReportedAndTheProgramGoesOn)
{
    OpenText(R"({"list": [1, "a"], "n": 5})");
    // Copy value works for objects and simple values, but this array cannot be turned into a
    // string. The conversion error travels out of the handler into the error report.
    Select(Row("list"));
    Tree()->setFocus();
    ASSERT_TRUE(WaitUntil([&] { return Tree()->hasFocus(); }));
    QTest::keyClick(Tree(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(errors.messages.size(), 1u);
    EXPECT_EQ(errors.messages[0], "Could not convert variant of type (Array Variant) into type (String)");
    // The error came before the clipboard was touched, so the fake has recorded no text.
    EXPECT_FALSE(clipboard.text);

    // The same shortcut on a number works afterwards, so the error left nothing behind that blocks
    // the command.
    Select(Row("n"));
    QTest::keyClick(Tree(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(clipboard.text);
    EXPECT_EQ(*clipboard.text, "5");
}

TEST_F(WindowTest, ClipboardThatCannotBeOpenedIsReported)
{
    OpenText(R"({"n": 5})");
    clipboard.failing = true;
    Select(Row("n"));
    // The handler is called directly, with no key event around it, so the error must be caught and
    // reported within this call.
    window->EditCopy1Execute();
    ASSERT_EQ(errors.messages.size(), 1u);
    EXPECT_EQ(errors.messages[0], "Cannot open clipboard");
}

// An object whose events raise errors, as a failing event handler does.
class ThrowingObject : public QObject {
public:
    bool event(QEvent* e) override
    {
        // Two event numbers select the error: User raises a range error, User + 1 a memory error.
        // Other events go on to QObject.
        if (e->type() == QEvent::User)
            throw orvane::platform::ERangeError();
        if (e->type() == QEvent::User + 1)
            throw std::bad_alloc();
        return QObject::event(e);
    }
};

TEST_F(WindowTest, ErrorLeavingAnEventEndsInTheStandardReport)
{
    ThrowingObject object;
    QEvent range(QEvent::User);
    // The exception does not come out of sendEvent; the call returns false and the message is in
    // the report.
    EXPECT_FALSE(QCoreApplication::sendEvent(&object, &range));
    QEvent memory(QEvent::Type(QEvent::User + 1));
    EXPECT_FALSE(QCoreApplication::sendEvent(&object, &memory));
    // A posted event is deleted by the event queue, so it must come from the heap, unlike the two
    // sent from the stack. It takes the other road, through processEvents(), to the same report.
    QCoreApplication::postEvent(&object, new QEvent(QEvent::User));
    QCoreApplication::processEvents();
    const std::vector<std::string> expected = {"Out of range", "Out of memory", "Out of range"};
    EXPECT_EQ(errors.messages, expected);
}

// Closes the next modal box once it shows, recording its look.
struct ModalBoxWatcher {
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    bool parentless = false;
    // A value no test expects, so it stands for "no override cursor seen".
    Qt::CursorShape cursor = Qt::BitmapCursor;
    void Arm()
    {
        QTimer::singleShot(0, [this] { Poll(); });
    }
    void Poll()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            QTimer::singleShot(10, [this] { Poll(); });
            return;
        }
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        buttons = box->standardButtons();
        parentless = box->parentWidget() == nullptr;
        if (QApplication::overrideCursor())
            cursor = QApplication::overrideCursor()->shape();
        box->accept();
    }
};

TEST(QtServices, ErrorBoxHasTheFullStopTheErrorIconAndTheTitle)
{
    struct Row {
        const char* message;
        const char* shown;
    };
    // The rows show when a full stop is added: after a final letter, but not after a closing
    // bracket or where a full stop already stands.
    const Row rows[] = {
        {"Cannot open clipboard", "Cannot open clipboard."},
        {"Could not convert variant of type (Array Variant) into type (String)",
         "Could not convert variant of type (Array Variant) into type (String)"},
        {"Done.", "Done."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        ModalBoxWatcher watcher;
        watcher.Arm();
        TQtErrorReport().ReportError(row.message);
        EXPECT_EQ(watcher.text, QString::fromLatin1(row.shown));
        EXPECT_EQ(watcher.title, "Kavelo");
        EXPECT_EQ(watcher.icon, QMessageBox::Critical);
        EXPECT_EQ(watcher.buttons, QMessageBox::Ok);
    }
}

TEST(QtServices, MessageBoxWidensItsTexts)
{
    CodePageScope cp(orvane::platform::CP_WINDOWS_1252);
    ModalBoxWatcher watcher;
    watcher.Arm();
    TQtMessageBox().ShowMessage("caf\xE9", "Kavelo");
    EXPECT_EQ(watcher.text, QString::fromUtf8("caf\xC3\xA9"));
    EXPECT_EQ(watcher.title, "Kavelo");
    EXPECT_EQ(watcher.icon, QMessageBox::Critical);
}

TEST(QtServices, ClipboardTakesCodePageTextUpToItsFirstNul)
{
    CodePageScope cp(orvane::platform::CP_WINDOWS_1252);
    TQtClipboard clipboard;
    // In Windows-1252 the byte EF is ï and 80 is the euro sign, which the next line expects in
    // their UTF-8 form.
    clipboard.SetText("na\xEFve \x80");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8("na\xC3\xAFve \xE2\x82\xAC"));
    // The length is given because a plain literal would end at the NUL: 6 letters, the NUL and 5
    // more make 12.
    clipboard.SetText(std::string("before\0after", 12));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
    // An empty text is written too; it replaces "before" and does not leave it standing.
    clipboard.SetText("");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "");
}

// Pieces of code-page text: the UTF-8 bytes readers are given, as those of the widened text
// (a malformed form of UTF-8 as U+FFFD), up to the first NUL of any piece; a text begun again
// keeps nothing of before; a write that fails leaves the clipboard as it was.
TEST(QtServices, ClipboardTakesTextInPieces)
{
    struct Row {
        int cp;
        std::vector<std::string> pieces; // "" begins the text again
        const char* utf8;
    };
    // The cuts are placed inside characters. In the second row é is split after C3 and an emoji
    // after its third byte, and both must come out whole. In the third, C3 before a bracket, a
    // surrogate written as ED A0 80 and a lone 80 give one U+FFFD each. In the fourth the NUL also
    // drops the later piece "never". In the last, beginning again lifts the stop that the NUL had
    // set.
    const Row rows[] = {
        {orvane::platform::CP_WINDOWS_1252, {"na\xEF", "ve \x80", "\x81"}, "na\xC3\xAFve \xE2\x82\xAC\xC2\x81"},
        {orvane::platform::CP_UTF8, {"caf\xC3", "\xA9 \xF0\x9F\x98", "\x80 \xEF\xBF\xBD"}, "caf\xC3\xA9 \xF0\x9F\x98\x80 \xEF\xBF\xBD"},
        {orvane::platform::CP_UTF8, {"bad \xC3", "( \xED\xA0\x80 \x80"}, "bad \xEF\xBF\xBD( \xEF\xBF\xBD \xEF\xBF\xBD"},
        {orvane::platform::CP_UTF8, {"before", std::string("cut\0here", 8), "never"}, "beforecut"},
        {orvane::platform::CP_WINDOWS_1252, {"dropped", std::string("\0", 1), "", "kept \xE9"}, "kept \xC3\xA9"},
    };
    for (const Row& row : rows) {
        CodePageScope cp(row.cp);
        TQtClipboard clipboard;
        clipboard.SetTextFrom([&](ITextPieces& out) {
            for (const std::string& piece : row.pieces) {
                if (piece.empty())
                    out.Restart();
                else
                    out.Append(piece);
            }
        });
        // The bytes under text/plain are checked beside text(), because other programs read the
        // former while text() shows Qt's own decoding.
        const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
        ASSERT_NE(mime, nullptr);
        EXPECT_EQ(mime->data("text/plain"), QByteArray(row.utf8)) << row.utf8;
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8(row.utf8));
        // The same as the text whole.
        std::string whole;
        // The pieces are joined the same way by hand, with NULs left in, so that SetText has to
        // cut at the same place and yield the same bytes.
        for (const std::string& piece : row.pieces) {
            if (piece.empty())
                whole.clear();
            else
                whole.append(piece);
        }
        clipboard.SetText(whole);
        EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->data("text/plain"), QByteArray(row.utf8));
    }
    TQtClipboard clipboard;
    clipboard.SetText("kept");
    // The error reaches the caller, and "half" is never put on the clipboard.
    EXPECT_THROW(clipboard.SetTextFrom([](ITextPieces& out) {
        out.Append("half");
        throw std::bad_alloc();
    }),
                 std::bad_alloc);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "kept");
}

TEST(QtServices, WaitCursorNestsAndIsRestored)
{
    TQtWaitCursor cursor;
    cursor.BeginWait();
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    // Two begins need two ends: after the first end the cursor must still be there, after the
    // second it is gone.
    cursor.BeginWait();
    cursor.EndWait();
    EXPECT_NE(QApplication::overrideCursor(), nullptr);
    cursor.EndWait();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(QtServices, ABoxForAWindowNotYetShownStandsAlone)
{
    QWidget hidden;
    ModalBoxWatcher watcher;
    watcher.Arm();
    // The parent was never shown, so the box is expected to have no parent widget at all.
    TQtMessageBox(&hidden).ShowMessage("text", "Kavelo");
    EXPECT_TRUE(watcher.parentless);
    // Under the wait cursor, the box has the arrow.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ModalBoxWatcher waiting;
    waiting.Arm();
    TQtMessageBox(&hidden).ShowMessage("text", "Kavelo");
    // The watcher reads the cursor while the box is open. Once the box has closed, the wait cursor
    // set by the caller must be back, and the test then removes it itself.
    EXPECT_EQ(waiting.cursor, Qt::ArrowCursor);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    QApplication::restoreOverrideCursor();
}

} // namespace
} // namespace kavelo::testing
