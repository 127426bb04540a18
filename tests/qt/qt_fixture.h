// Shared pieces of the Qt tests: a window opened on files with fake services, waiting for the
// event loop, and finding rows by their captions.
#pragma once

#include "viewer/qt/application.h"
#include "viewer/qt/frmkavelo.h"
#include "viewer/qt/tree_model.h"
#include "viewer/qt/tree_view.h"
#include "viewer/viewer_fakes.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kavelo::testing {

inline TKaveloApplication& App()
{
    return *TKaveloApplication::instance();
}

// Runs the event loop until pred() holds or the time runs out; answers pred().
template <class Pred>
bool WaitUntil(Pred pred, int timeoutMs = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qWait(1);
    }
    return true;
}

// A window over fake message box and clipboard; errors reach the application's report, which
// the fixture replaces by a fake; the wait cursor is Qt's own.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override { App().setErrorReport(&errors); }
    void TearDown() override
    {
        window.reset();
        App().setErrorReport(nullptr);
    }

    // Opens the window on these arguments and waits for DoShow and for the window to be active.
    void Open(std::vector<std::string> args)
    {
        window = std::make_unique<TfrmKavelo>(std::move(args), TfrmKaveloServices{&box, &clipboard, nullptr, nullptr});
        window->show();
        ASSERT_TRUE(WaitUntil([&] { return window->shown(); }));
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    // Opens the window on one file holding this JSON text.
    void OpenText(const std::string& json, const std::string& name = "doc.json")
    {
        Open({dir.write(name, json)});
    }

    template <class W>
    W* Child(const char* name) const
    {
        W* w = window->findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    TKaveloTreeView* Tree() const { return Child<TKaveloTreeView>("TreeView1"); }
    QLineEdit* FindBox() const { return Child<QLineEdit>("txtFind"); }
    TJSONTreeModel& Model() const { return window->treeModel(); }
    TNodeTree& Nodes() const { return window->logic().Tree(); }

    // The row under parent whose caption starts with prefix.
    QModelIndex Row(std::string_view prefix, const QModelIndex& parent = QModelIndex()) const
    {
        for (int r = 0; r < Model().rowCount(parent); ++r) {
            const QModelIndex i = Model().index(r, 0, parent);
            if (Model().nodeAt(i)->Caption().substr(0, prefix.size()) == prefix)
                return i;
        }
        ADD_FAILURE() << "no row starting with " << prefix;
        return QModelIndex();
    }
    std::string CaptionOf(const QModelIndex& index) const
    {
        const TJSONNode* n = Model().nodeAt(index);
        return n ? std::string(n->Caption()) : "(none)";
    }
    // Selects a row as a click would.
    void Select(const QModelIndex& index) const
    {
        Tree()->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    std::string SelectedCaption() const { return CaptionOf(Model().indexOf(Tree()->selectedNode())); }

    FakeMessageBox box;
    FakeClipboard clipboard;
    FakeErrorReport errors;
    TempFolder dir;
    std::unique_ptr<TfrmKavelo> window;
};

} // namespace kavelo::testing
