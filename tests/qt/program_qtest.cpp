// The program itself, started headless: Qt sees none of the arguments, every argument reaches
// the start-up as given, and the first-paint switch of the start-up benchmark ends it.
#include "qt_fixture.h"

#include <QProcess>
#include <QProcessEnvironment>

namespace kavelo::testing {
namespace {

struct ProgramRun {
    int exitCode = -1;
    std::string out;
};

// Runs the program in dir on these arguments until its first paint.
ProgramRun RunProgram(const std::string& dir, const QStringList& args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("KAVELO_EXIT_AFTER_PAINT", "1");
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(QString::fromStdString(dir));
    p.start(QString::fromUtf8(KAVELO_PROGRAM), args);
    ProgramRun run;
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        ADD_FAILURE() << "the program did not end";
        return run;
    }
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.out = p.readAllStandardOutput().toStdString();
    return run;
}

TEST(Program, ArgumentsThatLookLikeQtOptionsAreFiles)
{
    TempFolder dir;
    dir.write("-style", R"({"a": 1, "b": 2})");
    dir.write("-platform", R"({"c": 3})");
    dir.write("minimal", R"({"d": 4})");
    struct Row {
        QStringList args;
        const char* expected;
    };
    const Row rows[] = {
        {{"-style"}, "; 2 top-level nodes; title \"-style - Kavelo\""},
        {{"-platform", "minimal"}, "; 2 top-level nodes; title \"Kavelo\""},
        {{}, "; 1 top-level nodes; title \"Kavelo\""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args.join(' ').toStdString());
        const ProgramRun run = RunProgram(dir.file(""), row.args);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.out.rfind("kavelo: first paint ", 0), 0u) << run.out;
        EXPECT_NE(run.out.find(row.expected), std::string::npos) << run.out;
    }
}

TEST(Program, QuotedNameWithBlanksIsOneFile)
{
    TempFolder dir;
    dir.write("with blanks.json", R"({"a": 1})");
    const ProgramRun run = RunProgram(dir.file(""), {"with blanks.json"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.out.find("; 1 top-level nodes; title \"with blanks.json - Kavelo\""), std::string::npos) << run.out;
}

} // namespace
} // namespace kavelo::testing
