// The main program of the Qt tests: GoogleTest inside a TKaveloApplication on the offscreen
// platform, so that the window's tests run without a display.
#include "viewer/qt/application.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// The offscreen platform says for every window that it cannot pass on size hints; nothing else
// of Qt's is dropped.
QtMessageHandler g_qtHandler = nullptr;

void FilterMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.contains(QLatin1String("does not support propagateSizeHints")))
        return;
    if (g_qtHandler)
        g_qtHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    g_qtHandler = qInstallMessageHandler(FilterMessages);
    ::testing::InitGoogleTest(&argc, argv);
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    kavelo::TKaveloApplication app(qtArgc, qtArgv);
    return RUN_ALL_TESTS();
}
