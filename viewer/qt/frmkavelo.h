// The main window frmKavelo: the controls, settings and commands of its stored description
// (frmkavelo.ui), bound to the window's logic (TfrmKaveloLogic). It forwards every event to
// the logic's handler and shows what the logic changes: the tree through the tree model, the
// title and the search bar through IViewerWindow.
#pragma once

#include "viewer/qt/qt_services.h"
#include "viewer/session.h"

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

namespace Ui {
class TfrmKavelo;
}
class QAction;
class QFrame;
class QLineEdit;
class QPushButton;

namespace kavelo {

class LoadAhead;
class TJSONTreeModel;
class TKaveloTreeView;

// The desktop services the window's logic uses; a null one is the Qt implementation. Tests put
// their own in where a real one would block or touch the desktop.
struct TfrmKaveloServices {
    IMessageBox* messageBox = nullptr;
    IClipboard* clipboard = nullptr;
    IWaitCursor* waitCursor = nullptr;
    // Null: the application's standard error report (TKaveloApplication::errorReport()).
    IErrorReport* errorReport = nullptr;
    // Starts the new windows of Open and of dropped files.
    IViewerLauncher* launcher = nullptr;
    // The file of the command line, loaded from the program's start; start-up takes it.
    LoadAhead* loadAhead = nullptr;
};

class TfrmKavelo final : public QWidget, private IViewerWindow {
    Q_OBJECT

public:
    // args: the command-line arguments without the program name, each as given.
    explicit TfrmKavelo(std::vector<std::string> args, const TfrmKaveloServices& services = {},
                        QWidget* parent = nullptr);
    ~TfrmKavelo() override;

    TfrmKaveloLogic& logic() noexcept { return *logic_; }
    TJSONTreeModel& treeModel() noexcept { return *model_; }
    TKaveloTreeView* treeView() const noexcept;
    // Whether DoShow has run.
    bool shown() const noexcept { return doShowRan_; }

public slots:
    // Start-up: fills the tree from the arguments. Runs once, when the window is first shown.
    void DoShow();

    void EditCopy1Execute();
    void EditCopyValue1Execute();
    void TreeView1DblClick();
    void actFindExecute();
    void actSearchPrevExecute();
    void actSearchNextExecute();
    // Beyond the five commands: the selected node's path and its JSON text, going to a path
    // (asked in a dialog), reading the files again, and files opened in a new window.
    void EditCopyPath1Execute();
    void EditCopyJson1Execute();
    void actGoToPathExecute();
    void actReloadExecute();
    void actOpenExecute();
    // Each file in a new window of its own process.
    void OpenInNewWindow(const QStringList& fileNames);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    class TForwardedErrorReport;

    // IViewerWindow
    void TitleChanged(const std::string& narrowTitle) override;
    void ShowSearchBar() override;

    void applyFont();
    void applyPalette();
    void fitToScreen();
    void txtFindKeyPress(QKeyEvent* event, bool& handled);
    bool isWindowShortcut(const QKeyEvent* event) const;
    void updateEditCopy1();

    std::vector<std::string> args_;
    std::unique_ptr<Ui::TfrmKavelo> ui_;
    std::unique_ptr<TForwardedErrorReport> appErrors_;
    TQtMessageBox qtBox_;
    TQtClipboard qtClipboard_;
    TQtWaitCursor qtCursor_;
    TQtViewerLauncher qtLauncher_;
    IWaitCursor* cursor_ = nullptr;
    IViewerLauncher* launcher_ = nullptr;
    std::unique_ptr<TfrmKaveloLogic> logic_;
    TJSONTreeModel* model_ = nullptr;
    bool doShowRan_ = false;
};

} // namespace kavelo
