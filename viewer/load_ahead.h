// Loading the window's file on a thread of its own from the program's start, while the toolkit
// starts and the window is made, so that the two waits overlap; start-up takes the document when
// it comes to that file.
#pragma once

#include "orvane/load.h"
#include "viewer/file_stamp.h"
#include "viewer/services.h"

#include <exception>
#include <optional>
#include <string>
#include <thread>

namespace kavelo {

class LoadAhead {
public:
    // Starts loading fileName with these options (those start-up will load it with), the code
    // page and the library's defaults as they are now. When no thread can be had, nothing is
    // loaded ahead.
    LoadAhead(std::string fileName, const orvane::ParseOptions& options);
    LoadAhead(const LoadAhead&) = delete;
    LoadAhead& operator=(const LoadAhead&) = delete;
    ~LoadAhead();

    // What start-up's loading of fileName gives (the document, the parse error in the box, an
    // error raised) when it is the file loaded ahead, with the same options, unchanged since
    // the load began (stamp: taken by start-up before it asked); none otherwise, and then what
    // was loaded ahead is dropped. Answers once; none from then on.
    std::optional<orvane::platform::ComPtr<orvane::IOrvane>> Take(const std::string& fileName, IMessageBox& box,
                                                                   const orvane::ParseOptions& options,
                                                                   const FileStamp& stamp);

private:
    // Waits for the load; this thread takes over the objects it made.
    void finish() noexcept;

    std::string fileName_;
    orvane::ParseOptions options_;
    FileStamp stamp_;
    std::optional<orvane::LoadResult> result_;
    std::exception_ptr error_;
    std::thread thread_;
    int64_t made_ = 0; // library objects the load made on its thread
    bool taken_ = false;
};

} // namespace kavelo
