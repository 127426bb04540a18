// File names that name no ordinary file: a folder, a FIFO without a writer, devices that never
// end, links that go nowhere. Each load must end, quickly, with the file-open error and a reason
// the user can read. Every load runs in a child process with a time limit, so a hang fails the
// test instead of stopping the suite.
#include "reliability/child_process.h"

#include "orvane/platform/errors.h"
#include "viewer/loader.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class SilentBox final : public kavelo::IMessageBox {
public:
    void ShowMessage(const std::string& text, const std::string&) override { shown += text; }
    std::string shown;
};

// Loads the file in a child and gives back "document" or "error: <message>".
std::string loadInChild(const std::string& name)
{
    const reliability::ChildResult r = reliability::runInChild(
        [&](const reliability::Reporter& report) {
            SilentBox box;
            try {
                auto doc = kavelo::LoadFile(name, box);
                report(doc ? "document" : "no document");
            } catch (const orvane::platform::EFOpenError& e) {
                report(std::string("error: ") + e.what());
            } catch (const orvane::platform::Exception& e) {
                report(std::string("other error: ") + e.what());
            }
            return 0;
        },
        20s);
    if (r.timedOut)
        return "hang";
    if (!r.exited || r.exitCode != 0)
        return "child died, signal " + std::to_string(r.signal) + ": " + r.report;
    return r.report;
}

class HostileFiles : public ::testing::Test {
protected:
    std::string path(const std::string& leaf) const { return folder_.file(leaf); }

    orvane::platform::testing::TempFolder folder_;
    const fs::path& dir_ = folder_.path();
};

struct Case {
    const char* what;
    std::string name;     // the name given to LoadFile
    std::string shownAs;  // the full path the message names
    std::string reason;
};

TEST_F(HostileFiles, EachEndsWithTheFileOpenErrorAndItsReason)
{
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    fs::create_directory(path("folder"));
    fs::create_symlink("/dev/zero", path("zero-link.json"));
    fs::create_symlink("/dev/urandom", path("zero.jsonz"));
    fs::create_symlink(path("loop-b"), path("loop-a"));
    fs::create_symlink(path("loop-a"), path("loop-b"));
    fs::create_symlink(path("missing"), path("dangling"));

    const std::string notRegular = "Not a regular file";
    const Case cases[] = {
        {"a folder", path("folder"), path("folder"), "Is a directory"},
        {"a folder, named with a trailing slash", path("folder") + "/", path("folder") + "/", "Is a directory"},
        {"a FIFO without a writer", path("fifo"), path("fifo"), notRegular},
        {"/dev/zero, which never ends", "/dev/zero", "/dev/zero", notRegular},
        {"/dev/urandom, which never ends", "/dev/urandom", "/dev/urandom", notRegular},
        {"/dev/null", "/dev/null", "/dev/null", notRegular},
        {"a link to /dev/zero named like JSON", path("zero-link.json"), path("zero-link.json"), notRegular},
        {"a compressed name linked to a device", path("zero.jsonz"), path("zero.jsonz"), notRegular},
        {"a loop of links", path("loop-a"), path("loop-a"), "Too many levels of symbolic links"},
        {"a link to nothing", path("dangling"), path("dangling"), "No such file or directory"},
        {"a missing file", path("missing.json"), path("missing.json"), "No such file or directory"},
        {"a path through a file", "/dev/null/x.json", "/dev/null/x.json", "Not a directory"},
        {"a relative name, reported in full", "../" + dir_.filename().string() + "/folder",
         path("folder"), "Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string expected = "error: Cannot open file \"" + c.shownAs + "\". " + c.reason;
        if (c.name.rfind("../", 0) == 0) {
            // Relative to the working folder: run from the folder's parent's child.
            const fs::path before = fs::current_path();
            fs::current_path(dir_);
            EXPECT_EQ(loadInChild(c.name), expected);
            fs::current_path(before);
        } else {
            EXPECT_EQ(loadInChild(c.name), expected);
        }
    }
}

TEST_F(HostileFiles, AFileWithoutReadPermissionNamesTheReason)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    std::ofstream(path("secret.json")) << "{\"a\":1}";
    fs::permissions(path("secret.json"), fs::perms::none);
    EXPECT_EQ(loadInChild(path("secret.json")),
              "error: Cannot open file \"" + path("secret.json") + "\". Permission denied");
}

TEST_F(HostileFiles, AKernelFileThatClaimsNoSizeIsReadToItsEnd)
{
    // Files under /proc report a size of 0 and still hold text. What the text parses to depends
    // on the process (an address such as 602e00000000-602e00010000 is a number the conversion
    // refuses); that the load ends with the document or the text's own error is the point.
    for (const char* name : {"/proc/self/status", "/proc/self/maps", "/proc/self/environ"}) {
        SCOPED_TRACE(name);
        const std::string r = loadInChild(name);
        EXPECT_TRUE(r == "document" || r.rfind("other error: '", 0) == 0) << r;
    }
}

TEST_F(HostileFiles, AFifoWithAWriterIsRefusedWithoutReading)
{
    // A writer that never stops: a loader that read the FIFO would never end.
    ASSERT_EQ(::mkfifo(path("busy").c_str(), 0600), 0);
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        const int fd = ::open(path("busy").c_str(), O_WRONLY);
        static const char chunk[4096] = {'['};
        while (fd >= 0 && ::write(fd, chunk, sizeof chunk) > 0) {
        }
        ::_exit(0);
    }
    EXPECT_EQ(loadInChild(path("busy")),
              "error: Cannot open file \"" + path("busy") + "\". Not a regular file");
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);
}

} // namespace
