#include "viewer/qt/application.h"

#include "orvane/platform/errors.h"
#include "viewer/qt/qt_services.h"

#include <chrono>

namespace kavelo {

namespace {

const std::chrono::steady_clock::time_point g_start = std::chrono::steady_clock::now();

TQtErrorReport& DefaultErrorReport()
{
    static TQtErrorReport report;
    return report;
}

} // namespace

TKaveloApplication::TKaveloApplication(int& argc, char** argv)
    : QApplication(argc, argv), errorReport_(&DefaultErrorReport())
{
    setApplicationName(QStringLiteral("Kavelo"));
    setDesktopFileName(QStringLiteral("kavelo"));
    setQuitOnLastWindowClosed(true);
}

TKaveloApplication::~TKaveloApplication() = default;

TKaveloApplication* TKaveloApplication::instance() noexcept
{
    return qobject_cast<TKaveloApplication*>(QCoreApplication::instance());
}

void TKaveloApplication::setErrorReport(IErrorReport* report) noexcept
{
    errorReport_ = report ? report : &DefaultErrorReport();
}

bool TKaveloApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        HandleException(std::current_exception());
        return false;
    }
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
