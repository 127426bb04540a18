#include "viewer/qt/frmkavelo.h"

#include "orvane/platform/codepage.h"
#include "ui_frmkavelo.h"
#include "viewer/file_stamp.h"
#include "viewer/load_ahead.h"
#include "viewer/loader.h"
#include "viewer/node_path.h"
#include "viewer/qt/application.h"
#include "viewer/qt/tree_model.h"
#include "viewer/qt/tree_view.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFontDatabase>
#include <QIcon>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMimeData>
#include <QScreen>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstdio>

// The built-in icon lies in this library; naming its resources pulls them into the program.
static void InitWindowResources()
{
    Q_INIT_RESOURCE(kavelo);
}

namespace kavelo {

// The logic reports through the application's standard error report, the one place where every
// error that leaves a handler ends up.
class TfrmKavelo::TForwardedErrorReport final : public IErrorReport {
public:
    void ReportError(const std::string& message) override
    {
        if (TKaveloApplication* app = TKaveloApplication::instance())
            app->errorReport().ReportError(message);
        else
            TQtErrorReport().ReportError(message);
    }
};

TfrmKavelo::TfrmKavelo(std::vector<std::string> args, const TfrmKaveloServices& services, QWidget* parent)
    : QWidget(parent),
      args_(std::move(args)),
      ui_(std::make_unique<Ui::TfrmKavelo>()),
      appErrors_(std::make_unique<TForwardedErrorReport>()),
      qtBox_(this)
{
    InitWindowResources();
    ui_->setupUi(this);
    applyFont();
    applyPalette();
    // The desktop entry's icon, from the icon theme where the program is installed, else the
    // same picture built in.
    setWindowIcon(QIcon::fromTheme(QStringLiteral("kavelo"), QIcon(QStringLiteral(":/kavelo/kavelo.svg"))));
    ui_->actClose->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_W), QKeySequence(Qt::CTRL | Qt::Key_Q)});
    setAcceptDrops(true);
    cursor_ = services.waitCursor ? services.waitCursor : static_cast<IWaitCursor*>(&qtCursor_);
    launcher_ = services.launcher ? services.launcher : static_cast<IViewerLauncher*>(&qtLauncher_);

    logic_ = std::make_unique<TfrmKaveloLogic>(
        services.messageBox ? *services.messageBox : static_cast<IMessageBox&>(qtBox_),
        services.clipboard ? *services.clipboard : static_cast<IClipboard&>(qtClipboard_),
        services.waitCursor ? *services.waitCursor : static_cast<IWaitCursor&>(qtCursor_),
        services.errorReport ? *services.errorReport : static_cast<IErrorReport&>(*appErrors_),
        static_cast<IViewerWindow*>(this));
    if (LoadAhead* ahead = services.loadAhead) {
        logic_->SetFileLoader([ahead](const std::string& fileName, IMessageBox& box, const orvane::ParseOptions& options) {
            if (auto doc = ahead->Take(fileName, box, options, StampOf(fileName)))
                return std::move(*doc);
            return LoadFile(fileName, box, options);
        });
    }
    setWindowTitle(WideFromNarrow(logic_->Title()));

    model_ = new TJSONTreeModel(logic_->Tree(), this);
    // The view's fetchMore() makes a node's children without opening it, as the search does.
    model_->setFetcher([this](TJSONNode& node) {
        logic_->Dispatch([&] {
            bool allowExpansion = true;
            logic_->NodeExpanding(node, allowExpansion);
        });
    });
    TKaveloTreeView* tree = ui_->TreeView1;
    tree->setTreeModel(model_);
    // The user opens a node: the node tree runs the expanding event before the children show.
    tree->setExpansionHandler([this](TJSONNode* node, bool expanded) {
        if (!node)
            return;
        logic_->Dispatch([&] {
            if (expanded)
                logic_->Tree().Expand(node);
            else
                logic_->Tree().Collapse(node);
        });
    });
    tree->setSelectionHandler([this](TJSONNode* node) { logic_->Dispatch([&] { logic_->Tree().Select(node); }); });
    tree->setExpandAllHandler([this](TJSONNode* node) { logic_->Dispatch([&] { logic_->ExpandSubtree(node); }); });

    connect(ui_->txtFind, &QLineEdit::textChanged, this,
            [this](const QString& text) { logic_->SetFindText(orvane::platform::narrow(text.toStdU16String())); });
    connect(ui_->txtFind, &QLineEdit::selectionChanged, this, &TfrmKavelo::updateEditCopy1);
    connect(qApp, &QApplication::focusChanged, this, &TfrmKavelo::updateEditCopy1);
    ui_->txtFind->installEventFilter(this);
    tree->installEventFilter(this);
}

TfrmKavelo::~TfrmKavelo()
{
    // The controls outlive this object's members: nothing of theirs may reach it any more.
    disconnect(qApp, nullptr, this, nullptr);
    disconnect(ui_->txtFind, nullptr, this, nullptr);
    ui_->txtFind->removeEventFilter(this);
    ui_->TreeView1->removeEventFilter(this);
    ui_->TreeView1->setExpansionHandler(nullptr);
    ui_->TreeView1->setSelectionHandler(nullptr);
    ui_->TreeView1->setExpandAllHandler(nullptr);
    // The view and the model go before the tree they look at.
    ui_->TreeView1->setTreeModel(nullptr);
    delete model_;
    model_ = nullptr;
    logic_.reset();
}

TKaveloTreeView* TfrmKavelo::treeView() const noexcept
{
    return ui_->TreeView1;
}

void TfrmKavelo::applyFont()
{
    QFont font = QApplication::font();
    if (QFontDatabase::hasFamily(QStringLiteral("Tahoma")))
        font.setFamilies({QStringLiteral("Tahoma")});
    font.setPixelSize(13);
    setFont(font);
    // The label sizes itself to its text, from its laid-out place, so that a font wider than
    // Tahoma does not cut it off.
    QLabel* label = ui_->Label1;
    label->resize(std::max(label->width(), label->sizeHint().width()), label->height());
}

void TfrmKavelo::applyPalette()
{
    // The window's background is the button face of the palette in use, which follows the
    // desktop (a dark one included); only that role is set, the others stay inherited.
    const QColor face = QApplication::palette(this).color(QPalette::Button);
    if (palette().color(QPalette::Window) == face && palette().isBrushSet(QPalette::Active, QPalette::Window))
        return;
    QPalette p = palette();
    p.setColor(QPalette::Window, face);
    setPalette(p);
}

void TfrmKavelo::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A new desktop palette reaches the roles the window does not set; the one it sets follows.
    if (event->type() == QEvent::PaletteChange)
        applyPalette();
}

void TfrmKavelo::fitToScreen()
{
    // The laid-out size, kept inside the screen's free area with room for the frame (16 by 39 at
    // the laid-out size); at 1.5 or 2 times scaling a small screen has less room than it.
    QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!s)
        return;
    const QRect area = s->availableGeometry();
    const QSize room(std::max(200, area.width() - 16), std::max(150, area.height() - 39));
    const QSize size = this->size().boundedTo(room);
    if (size != this->size())
        resize(size);
}

void TfrmKavelo::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (doShowRan_)
        return;
    // The show hook runs before the window goes on screen: the files are loaded first, and the
    // window is drawn once, with what they hold.
    fitToScreen();
    DoShow();
}

void TfrmKavelo::DoShow()
{
    if (doShowRan_)
        return;
    doShowRan_ = true;
    cursor_->BeginWait();
    logic_->Dispatch([&] { logic_->Start(args_); });
    cursor_->EndWait();

    // For the window's test scripts and benchmarks: "ready" once the first paint is done.
    if (qEnvironmentVariableIsSet("KAVELO_TIMING")) {
        ui_->TreeView1->setFirstPaintHandler([] {
            std::printf("kavelo: ready %.3f s after start\n", SecondsSinceStart());
            std::fflush(stdout);
        });
    }
    // For the start-up benchmark: the time to the first painted tree, then quit.
    if (qEnvironmentVariableIsSet("KAVELO_EXIT_AFTER_PAINT")) {
        ui_->TreeView1->setFirstPaintHandler([this] {
            const double seconds = SecondsSinceStart();
            std::printf("kavelo: first paint %.3f s after start; %d top-level nodes; title \"%s\"\n", seconds,
                        logic_->Tree().TopLevelCount(), windowTitle().toLocal8Bit().constData());
            std::fflush(stdout);
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        });
        ui_->TreeView1->viewport()->update();
    }
}

void TfrmKavelo::EditCopy1Execute()
{
    logic_->Dispatch([&] { logic_->CopyCaption(); });
}

void TfrmKavelo::EditCopyValue1Execute()
{
    logic_->Dispatch([&] { logic_->CopyValue(); });
}

void TfrmKavelo::TreeView1DblClick()
{
    logic_->Dispatch([&] { logic_->CopyOnDoubleClick(); });
}

void TfrmKavelo::actFindExecute()
{
    logic_->Dispatch([&] { logic_->Find(); });
}

void TfrmKavelo::actSearchPrevExecute()
{
    logic_->Dispatch([&] { logic_->SearchPrevious(); });
}

void TfrmKavelo::actSearchNextExecute()
{
    logic_->Dispatch([&] { logic_->SearchNext(); });
}

void TfrmKavelo::EditCopyPath1Execute()
{
    logic_->Dispatch([&] { logic_->CopyPath(); });
}

void TfrmKavelo::EditCopyJson1Execute()
{
    logic_->Dispatch([&] { logic_->CopyJson(); });
}

void TfrmKavelo::actGoToPathExecute()
{
    // Starts from the selected node's path, all of it selected, so that typing or pasting
    // replaces it and a few keys edit it.
    QInputDialog dialog(this);
    dialog.setObjectName(QStringLiteral("dlgGoToPath"));
    dialog.setWindowTitle(WideFromNarrow(kGoToPathTitle));
    dialog.setLabelText(WideFromNarrow(kGoToPathPrompt));
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setTextValue(WideFromNarrow(NodePath(logic_->Tree().Selected()).value_or(std::string())));
    if (QLineEdit* edit = dialog.findChild<QLineEdit*>()) {
        edit->setObjectName(QStringLiteral("txtPath"));
        edit->setMinimumWidth(edit->fontMetrics().averageCharWidth() * 60);
        edit->selectAll();
    }
    if (dialog.exec() != QDialog::Accepted)
        return;
    const std::u16string path = dialog.textValue().toStdU16String();
    logic_->Dispatch([&] { logic_->GoToPath(path); });
}

void TfrmKavelo::actReloadExecute()
{
    logic_->Dispatch([&] { logic_->Reload(); });
}

void TfrmKavelo::actOpenExecute()
{
    const QStringList files = QFileDialog::getOpenFileNames(
        this, QStringLiteral("Open"), QString(),
        QStringLiteral("JSON files (*.json *.jsonz);;All files (*)"));
    OpenInNewWindow(files);
}

void TfrmKavelo::OpenInNewWindow(const QStringList& fileNames)
{
    QStringList names;
    for (const QString& f : fileNames)
        if (!f.isEmpty())
            names.push_back(f);
    if (names.isEmpty())
        return;
    logic_->Dispatch([&] { launcher_->StartViewer(names); });
}

namespace {

// The local files among dropped URLs.
QStringList DroppedFiles(const QMimeData* data)
{
    QStringList files;
    if (!data || !data->hasUrls())
        return files;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            files.push_back(url.toLocalFile());
    return files;
}

} // namespace

void TfrmKavelo::dragEnterEvent(QDragEnterEvent* event)
{
    if (!DroppedFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TfrmKavelo::dropEvent(QDropEvent* event)
{
    const QStringList files = DroppedFiles(event->mimeData());
    if (files.isEmpty())
        return;
    event->acceptProposedAction();
    OpenInNewWindow(files);
}

void TfrmKavelo::TitleChanged(const std::string& narrowTitle)
{
    setWindowTitle(WideFromNarrow(narrowTitle));
}

void TfrmKavelo::ShowSearchBar()
{
    ui_->panSearch->setVisible(true);
    ui_->txtFind->selectAll();
    ui_->txtFind->setFocus(Qt::OtherFocusReason);
}

bool TfrmKavelo::isWindowShortcut(const QKeyEvent* event) const
{
    const QKeySequence pressed(event->keyCombination());
    for (const QAction* action : actions())
        if (action->isEnabled() && action->shortcuts().contains(pressed))
            return true;
    return false;
}

// The copy command follows the standard edit-copy rule: in the find box it is available only
// while text is selected there; elsewhere always.
void TfrmKavelo::updateEditCopy1()
{
    const bool inFindBox = QApplication::focusWidget() == ui_->txtFind;
    ui_->EditCopy1->setEnabled(!inFindBox || ui_->txtFind->hasSelectedText());
}

void TfrmKavelo::txtFindKeyPress(QKeyEvent* event, bool& handled)
{
    char key = 0;
    const auto mods = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !mods) {
        key = '\r';
    } else {
        const QString text = event->text();
        if (text.size() != 1)
            return;
        const std::string narrow = orvane::platform::narrow(text.toStdU16String());
        if (narrow.size() != 1 || narrow[0] == 0)
            return;
        key = narrow[0];
    }
    logic_->Dispatch([&] { logic_->FindBoxKeyPress(key); });
    handled = key == 0;
}

bool TfrmKavelo::eventFilter(QObject* watched, QEvent* event)
{
    // The window's shortcuts come before the focused control: the find box does not get to
    // claim them (a disabled copy command leaves Ctrl+C to the box).
    if (event->type() == QEvent::ShortcutOverride && isWindowShortcut(static_cast<QKeyEvent*>(event))) {
        event->ignore();
        return true;
    }
    if (watched == ui_->txtFind && event->type() == QEvent::KeyPress) {
        bool handled = false;
        txtFindKeyPress(static_cast<QKeyEvent*>(event), handled);
        if (handled)
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace kavelo
