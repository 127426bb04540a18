/*
 * Runs the library's loading steps and puts what went wrong into a message box. Each loading
 * function hands the library's result straight to ShowLoadResult, which shows at most one box and
 * then gives the document back whether or not there was an error. Exceptions from the library are
 * not caught here.
 */
#include "viewer/loader.h"

namespace kavelo {

orvane::platform::ComPtr<orvane::IOrvane> ShowLoadResult(orvane::LoadResult result, const std::string& fileName,
                                                         IMessageBox& box)
{
    // Damaged compressed data is said first, with the parse error of what it gave after it.
    if (result.damage)
        box.ShowMessage(LoadErrorMessage(fileName, *result.damage + (result.error ? "\r\n" + result.error->message() : "")),
                        kAppTitle);
    else if (result.error)
        box.ShowMessage(LoadErrorMessage(fileName, result.error->message()), kAppTitle);
    // A member of a parameter is not moved implicitly on return, so without std::move the pointer
    // would be copied.
    return std::move(result.document);
}

orvane::platform::ComPtr<orvane::IOrvane> LoadText(std::u16string text, const std::string& fileName, IMessageBox& box,
                                                   const orvane::ParseOptions& options)
{
    return ShowLoadResult(orvane::LoadText(std::move(text), options), fileName, box);
}

orvane::platform::ComPtr<orvane::IOrvane> LoadBytes(std::string_view bytes, const std::string& fileName, IMessageBox& box,
                                                    const orvane::ParseOptions& options)
{
    return ShowLoadResult(orvane::LoadBytes(bytes, options), fileName, box);
}

orvane::platform::ComPtr<orvane::IOrvane> LoadFile(const std::string& fileName, IMessageBox& box,
                                                   const orvane::ParseOptions& options)
{
    return ShowLoadResult(orvane::LoadFile(fileName, options), fileName, box);
}

} // namespace kavelo
