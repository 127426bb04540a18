/*
 * Runs one library load on a second thread and hands its outcome over at most once. The
 * constructor stamps the file and starts the thread, which writes result_, error_ and made_. No
 * lock guards these: the owner reads them after finish() has joined the thread. Take then compares
 * name, options and stamp before it shows the result or rethrows the stored error.
 */
#include "viewer/load_ahead.h"

#include "orvane_access.h"
#include "viewer/loader.h"

#include <system_error>

namespace kavelo {

namespace {

// Compares field by field: a field added to ParseOptions must be added here too, or a load made
// with another value of it passes as the same.
bool sameOptions(const orvane::ParseOptions& a, const orvane::ParseOptions& b) noexcept
{
    return a.codePage == b.codePage && a.arraysAsObjects == b.arraysAsObjects && a.parallelThreshold == b.parallelThreshold
           && a.threads == b.threads && a.comments == b.comments && a.lines == b.lines && a.strict == b.strict
           && a.flatRecord == b.flatRecord;
}

} // namespace

LoadAhead::LoadAhead(std::string fileName, const orvane::ParseOptions& options)
    : fileName_(std::move(fileName)), options_(options), stamp_(StampOf(fileName_))
{
    try {
        thread_ = std::thread([this] {
            const int64_t before = orvane::LiveObjectCount();
            try {
                result_ = orvane::LoadFile(fileName_, options_);
            } catch (...) {
                error_ = std::current_exception();
            }
            made_ = orvane::LiveObjectCount() - before;
        });
    } catch (const std::system_error&) {
        taken_ = true; // no thread: start-up loads the file itself
    }
}

LoadAhead::~LoadAhead()
{
    // Destroying a std::thread that is still joinable ends the program, so a load nobody took is
    // waited for here.
    finish();
}

void LoadAhead::finish() noexcept
{
    // Either no thread was started or an earlier call joined it; returning here keeps made_ from
    // being taken over twice.
    if (!thread_.joinable())
        return;
    thread_.join();
    orvane::access::TakeOverLiveObjects(made_);
}

std::optional<orvane::platform::ComPtr<orvane::IOrvane>> LoadAhead::Take(const std::string& fileName, IMessageBox& box,
                                                                         const orvane::ParseOptions& options,
                                                                         const FileStamp& stamp)
{
    if (taken_)
        return std::nullopt;
    taken_ = true;
    finish();
    // Another file, other options, or a file changed since the load began: start-up loads it
    // itself, as it would have read it.
    if (fileName != fileName_ || !sameOptions(options, options_) || !(stamp == stamp_)) {
        result_.reset();
        error_ = nullptr;
        return std::nullopt;
    }
    if (error_)
        std::rethrow_exception(error_);
    return ShowLoadResult(std::move(*result_), fileName_, box);
}

} // namespace kavelo
