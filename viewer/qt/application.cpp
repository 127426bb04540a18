/*
 * Delivers Qt's events under a catch-all, turns a caught exception into a message for the current
 * error report, and can time key presses. notify() takes one of two paths, plain or timed, and
 * both hand errors to HandleException(), which gets the text from ExceptionMessage(). The timed
 * path measures with SecondsSinceStart(), which counts from a clock value taken during static
 * initialisation.
 */
#include "viewer/qt/application.h"

#include "orvane/platform/errors.h"
#include "viewer/qt/qt_services.h"

#include <QKeyEvent>
#include <QKeySequence>
#include <QShortcutEvent>
#include <QWidget>

#include <chrono>
#include <cstdio>

namespace kavelo {

namespace {

const std::chrono::steady_clock::time_point g_start = std::chrono::steady_clock::now();

// Built on first use and shared by the constructor and setErrorReport(), so errorReport_ is never
// null and can be used unchecked.
TQtErrorReport& DefaultErrorReport()
{
    static TQtErrorReport report;
    return report;
}

} // namespace

TKaveloApplication::TKaveloApplication(int& argc, char** argv)
    : QApplication(argc, argv), errorReport_(&DefaultErrorReport())
{
    // Only the variable's presence counts: KAVELO_TIMING=0 turns timing on too.
    timing_ = qEnvironmentVariableIsSet("KAVELO_TIMING");
    setApplicationName(QStringLiteral("Kavelo"));
    setDesktopFileName(QStringLiteral("kavelo"));
    setQuitOnLastWindowClosed(true);
}

TKaveloApplication::~TKaveloApplication() = default;

TKaveloApplication* TKaveloApplication::instance() noexcept
{
    return qobject_cast<TKaveloApplication*>(QCoreApplication::instance());
}

// Null puts the default report back. The pointer is not owned, so a report must outlive its use
// here.
void TKaveloApplication::setErrorReport(IErrorReport* report) noexcept
{
    errorReport_ = report ? report : &DefaultErrorReport();
}

bool TKaveloApplication::notify(QObject* receiver, QEvent* event)
{
    // For the window's test scripts and benchmarks: how long each key took, until the window
    // had drawn what it did.
    bool timed = timing_ && (event->type() == QEvent::KeyPress || event->type() == QEvent::Shortcut) && !timingKey_;
    // A modifier pressed alone is not timed: for Ctrl+C, only the press of C is.
    if (timed && event->type() == QEvent::KeyPress) {
        const int k = static_cast<const QKeyEvent*>(event)->key();
        timed = k != Qt::Key_Control && k != Qt::Key_Shift && k != Qt::Key_Alt && k != Qt::Key_Meta;
    }
    if (!timed) {
        try {
            return QApplication::notify(receiver, event);
        } catch (...) {
            HandleException(std::current_exception());
            return false;
        }
    }
    // While this is set, key events delivered from inside this one take the plain path, so their
    // time falls within the outer key's single line.
    timingKey_ = true;
    const double start = SecondsSinceStart();
    QString key;
    if (event->type() == QEvent::KeyPress) {
        const auto* k = static_cast<const QKeyEvent*>(event);
        key = QKeySequence(k->keyCombination()).toString();
    } else {
        key = static_cast<const QShortcutEvent*>(event)->key().toString();
    }
    bool result = false;
    try {
        result = QApplication::notify(receiver, event);
    } catch (...) {
        // Caught here so that the code below still runs and clears timingKey_; otherwise no later
        // key would be timed. The time spent reporting is counted, and result stays false.
        HandleException(std::current_exception());
    }
    // repaint() draws at once, where update() would only queue the drawing and leave it out of the
    // measured time.
    for (QWidget* w : topLevelWidgets())
        if (w->isVisible())
            w->repaint();
    std::printf("kavelo: key %s %.3f s\n", qPrintable(key), SecondsSinceStart() - start);
    // Output to a pipe is usually block-buffered; flushing lets a reading script see each line as
    // its key finishes.
    std::fflush(stdout);
    timingKey_ = false;
    return result;
}

void TKaveloApplication::HandleException(std::exception_ptr error) noexcept
{
    try {
        errorReport_->ReportError(ExceptionMessage(error));
    } catch (...) {
        // The report itself failed (no memory for the box): nothing is left to tell the user with.
    }
}

std::string ExceptionMessage(std::exception_ptr error)
{
    // An exception_ptr can be examined only by rethrowing it, and it must not be null.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return ErrorMessage(e);
    } catch (...) {
        return "Unknown error";
    }
}

double SecondsSinceStart() noexcept
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - g_start).count();
}

} // namespace kavelo
