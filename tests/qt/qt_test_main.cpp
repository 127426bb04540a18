// The main program of the Qt tests: GoogleTest inside a TKaveloApplication on the offscreen
// platform, so that the window's tests run without a display.
#include "viewer/qt/application.h"

#include <QDir>
#include <QFile>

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
    // A screen of a desktop's size (the platform's own is 800 by 600), so that the window keeps
    // the size it was laid out at.
    const QByteArray config = QDir::temp().filePath(QStringLiteral("kavelo-qtest-screen-%1.json").arg(QCoreApplication::applicationPid())).toLocal8Bit();
    {
        QFile file(QString::fromLocal8Bit(config));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(R"({"screens": [{"name": "screen", "x": 0, "y": 0, "width": 1920, "height": 1080,)"
                       R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    }
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config);
    g_qtHandler = qInstallMessageHandler(FilterMessages);
    ::testing::InitGoogleTest(&argc, argv);
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    kavelo::TKaveloApplication app(qtArgc, qtArgv);
    QFile::remove(QString::fromLocal8Bit(config));
    return RUN_ALL_TESTS();
}
