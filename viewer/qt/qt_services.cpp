#include "viewer/qt/qt_services.h"

#include "orvane/platform/codepage.h"
#include "orvane/platform/errors.h"
#include "viewer/session.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QMimeData>
#include <QMessageBox>
#include <QProcess>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include <sys/mman.h>
#if defined(KAVELO_HAVE_X11)
#include <QtGui/qguiapplication_platform.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#endif

namespace kavelo {

QString WideFromNarrow(std::string_view narrow)
{
    return QString::fromStdU16String(orvane::platform::widen(narrow));
}

namespace {

// The window a box without an owner of its own stands over: the active window, else the first
// visible main window (at start-up the window may not be active yet).
QWidget* OwnerWindow()
{
    if (QWidget* active = QApplication::activeWindow())
        return active;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* w : windows)
        if (w->isVisible() && w->windowType() == Qt::Window)
            return w;
    return nullptr;
}

// Address space held back for the boxes: Qt makes a box's window, its icon and its text with
// allocations whose failure it does not check (the icon's image is written through a null
// pointer), so a box shown after memory ran out ended the program with a segmentation fault.
// The room is let go while a box is up and taken again after it; it is only reserved, never
// touched, so it costs no memory otherwise.
class BoxRoom {
public:
    BoxRoom() { take(); }
    BoxRoom(const BoxRoom&) = delete;
    BoxRoom& operator=(const BoxRoom&) = delete;
    void release() noexcept
    {
        if (room_ != MAP_FAILED)
            ::munmap(room_, kBytes);
        room_ = MAP_FAILED;
    }
    void take() noexcept
    {
        if (room_ == MAP_FAILED)
            room_ = ::mmap(nullptr, kBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    }

private:
    static constexpr size_t kBytes = size_t(16) << 20; // a thread to draw the icon with, and its images
    void* room_ = MAP_FAILED;
};

BoxRoom& boxRoom() noexcept
{
    static BoxRoom room; // reserved at start-up, when the window is made
    return room;
}

// For as long as a box is up.
struct RoomForABox {
    RoomForABox() noexcept { boxRoom().release(); }
    ~RoomForABox() { boxRoom().take(); }
};

void ShowCriticalBox(QWidget* window, const std::string& text, const std::string& caption)
{
    const RoomForABox room;
    // A window not on screen yet (the start-up loads files before it is shown) gives the box no
    // place: the box then stands alone, centred on the screen.
    if (window && !(window->isVisible() && window->windowHandle() && window->windowHandle()->isExposed()))
        window = nullptr;
    QMessageBox box(QMessageBox::Critical, WideFromNarrow(caption), WideFromNarrow(text),
                    QMessageBox::Ok, window);
    box.setTextFormat(Qt::PlainText);
    // The box waits for the user, not the other way round: no wait cursor over it.
    const bool waiting = QApplication::overrideCursor() != nullptr;
    if (waiting)
        QApplication::setOverrideCursor(QCursor(Qt::ArrowCursor));
    box.exec();
    if (waiting)
        QApplication::restoreOverrideCursor();
}

} // namespace

void TQtMessageBox::ShowMessage(const std::string& text, const std::string& caption)
{
    ShowCriticalBox(window_, text, caption);
}

namespace {

// Narrow pieces as the clipboard's UTF-8 bytes, up to the first NUL: in one buffer that grows by
// doubling in place (reserve reallocates an unshared buffer; Qt's own growth on append copies
// it, which held the text twice at every step).
class ClipboardBytes final : public ITextPieces {
public:
    void Append(std::string_view piece) override
    {
        if (ended_)
            return;
        if (const size_t nul = piece.find('\0'); nul != std::string_view::npos) {
            piece = piece.substr(0, nul);
            ended_ = true;
        }
        if (cp_ == orvane::platform::CP_UTF8) {
            room(piece.size());
            bytes_.append(piece.data(), qsizetype(piece.size()));
            return;
        }
        room(piece.size() * 3);
        char* const start = bytes_.data() + bytes_.size();
        char* p = start;
        for (const char b : piece) {
            const char16_t c = orvane::platform::cp1252ToUnicode(uint8_t(b));
            if (c < 0x80) {
                *p++ = char(c);
            } else if (c < 0x800) {
                *p++ = char(0xC0 | (c >> 6));
                *p++ = char(0x80 | (c & 0x3F));
            } else {
                *p++ = char(0xE0 | (c >> 12));
                *p++ = char(0x80 | ((c >> 6) & 0x3F));
                *p++ = char(0x80 | (c & 0x3F));
            }
        }
        bytes_.resize(bytes_.size() + (p - start));
    }
    void Restart() override
    {
        bytes_ = QByteArray();
        ended_ = false;
    }
    // The text as readers get it: code-page text that is not well-formed UTF-8 (none that the
    // copy commands write) widened first, malformed forms as U+FFFD.
    QByteArray Take()
    {
        if (cp_ == orvane::platform::CP_UTF8 && !wellFormed()) {
            const std::u16string wide = orvane::platform::widen(std::string_view(bytes_.constData(), size_t(bytes_.size())));
            bytes_ = QString::fromStdU16String(wide).toUtf8();
        }
        bytes_.squeeze();
        return std::move(bytes_);
    }

private:
    void room(size_t n)
    {
        const qsizetype need = bytes_.size() + qsizetype(n);
        if (need > bytes_.capacity())
            bytes_.reserve(std::max(need, bytes_.capacity() * 2));
    }
    bool wellFormed() const
    {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes_.constData());
        const auto* const end = p + bytes_.size();
        while (p < end) {
            // ASCII eight bytes at a time: most of a JSON text.
            uint64_t word;
            if (end - p >= 8 && (std::memcpy(&word, p, 8), (word & 0x8080808080808080ull) == 0)) {
                p += 8;
                continue;
            }
            if (*p < 0x80) {
                ++p;
                continue;
            }
            char16_t units[2];
            char16_t* out = units;
            const unsigned char* next = orvane::platform::widenUtf8Form(p, end, out);
            if (units[0] == 0xFFFD && !(next - p == 3 && p[0] == 0xEF && p[1] == 0xBF && p[2] == 0xBD))
                return false;
            p = next;
        }
        return true;
    }

    QByteArray bytes_;
    bool ended_ = false;
    const int cp_ = orvane::platform::codePage();
};

} // namespace

void TQtClipboard::SetText(const std::string& narrowText)
{
    SetTextFrom([&](ITextPieces& out) { out.Append(narrowText); });
}

void TQtClipboard::SetTextFrom(const std::function<void(ITextPieces&)>& write)
{
    ClipboardBytes bytes;
    write(bytes);
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        throw kavelo::EClipboardException();
    // Stored as bytes, "text/plain" is served as they are to readers asking for UTF-8 and as
    // QString::fromUtf8 of them to those asking for text: what setText of the widened text gave.
    auto mime = std::make_unique<QMimeData>();
    mime->setData(QStringLiteral("text/plain"), bytes.Take());
    clipboard->setMimeData(mime.release(), QClipboard::Clipboard);
}

void TQtWaitCursor::BeginWait()
{
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

void TQtWaitCursor::EndWait()
{
    QApplication::restoreOverrideCursor();
}

bool TQtWaitCursor::EscapeDown()
{
#if defined(KAVELO_HAVE_X11)
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (!display)
        return false;
    const KeyCode escape = XKeysymToKeycode(display, XK_Escape);
    if (!escape)
        return false;
    char keys[32];
    XQueryKeymap(display, keys);
    return (keys[escape / 8] & (1 << (escape % 8))) != 0;
#else
    return false;
#endif
}

ELaunchError::ELaunchError(const std::string& program) : std::runtime_error([&] {
        const std::string_view format(kCannotStartViewer);
        const size_t at = format.find("%s");
        return std::string(format.substr(0, at)) + program + std::string(format.substr(at + 2));
    }())
{
}

void TQtViewerLauncher::StartViewer(const QStringList& fileNames)
{
    const QString program = QCoreApplication::applicationFilePath();
    if (!QProcess::startDetached(program, fileNames))
        throw ELaunchError(orvane::platform::narrow(program.toStdU16String()));
}

void ReserveRoomForBoxes() noexcept
{
    (void)boxRoom();
}

void TQtErrorReport::ReportError(const std::string& message)
{
    ShowCriticalBox(window_ ? window_.data() : OwnerWindow(), StandardErrorText(message),
                    kAppTitle);
}

} // namespace kavelo
