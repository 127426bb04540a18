#include "viewer/loader.h"

namespace kavelo {

namespace {

orvane::platform::ComPtr<orvane::IOrvane> shown(orvane::LoadResult result, const std::string& fileName, IMessageBox& box)
{
    if (result.error)
        box.ShowMessage(LoadErrorMessage(fileName, result.error->message()), kAppTitle);
    return std::move(result.document);
}

} // namespace

orvane::platform::ComPtr<orvane::IOrvane> LoadText(std::u16string text, const std::string& fileName, IMessageBox& box,
                                                   const orvane::ParseOptions& options)
{
    return shown(orvane::LoadText(std::move(text), options), fileName, box);
}

orvane::platform::ComPtr<orvane::IOrvane> LoadBytes(std::string_view bytes, const std::string& fileName, IMessageBox& box,
                                                    const orvane::ParseOptions& options)
{
    return shown(orvane::LoadBytes(bytes, options), fileName, box);
}

orvane::platform::ComPtr<orvane::IOrvane> LoadFile(const std::string& fileName, IMessageBox& box,
                                                   const orvane::ParseOptions& options)
{
    return shown(orvane::LoadFile(fileName, options), fileName, box);
}

} // namespace kavelo
