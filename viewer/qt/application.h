// The application object. Every error that leaves an event handler or the start-up ends here,
// in one place, and is shown by the standard error report; then the program goes on with the
// next event. No exception crosses Qt's event loop.
#pragma once

#include "viewer/services.h"

#include <QApplication>

#include <exception>
#include <string>

namespace kavelo {

class TKaveloApplication : public QApplication {
    Q_OBJECT

public:
    TKaveloApplication(int& argc, char** argv);
    ~TKaveloApplication() override;

    bool notify(QObject* receiver, QEvent* event) override;

    // The running application, or null when there is none (or it is another QApplication).
    static TKaveloApplication* instance() noexcept;

    // Shows the error in the standard error report. Used by notify() and by the window's
    // handlers that Qt calls through signals, where an exception must not unwind.
    void HandleException(std::exception_ptr error) noexcept;

    // The report used, by default the Qt error box; tests put their own in.
    IErrorReport& errorReport() noexcept { return *errorReport_; }
    void setErrorReport(IErrorReport* report) noexcept;

private:
    IErrorReport* errorReport_;
    bool timing_ = false;
    bool timingKey_ = false;
};

// The message of a caught error, as raised (the report adds its full stop).
std::string ExceptionMessage(std::exception_ptr error);

// Seconds since the program started (since the static initialisation of the window's library).
double SecondsSinceStart() noexcept;

// Runs a handler; an error that leaves it goes to the application's error report (or, without a
// TKaveloApplication, is dropped).
template <class Handler>
void RunHandler(Handler&& handler) noexcept
{
    try {
        handler();
    } catch (...) {
        if (TKaveloApplication* app = TKaveloApplication::instance())
            app->HandleException(std::current_exception());
    }
}

} // namespace kavelo
