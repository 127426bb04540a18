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

orvane::platform::ComPtr<orvane::IOrvane> LoadText(std::u16string text, const std::string& fileName, IMessageBox& box)
{
    return shown(orvane::LoadText(std::move(text)), fileName, box);
}

orvane::platform::ComPtr<orvane::IOrvane> LoadBytes(std::string_view bytes, const std::string& fileName, IMessageBox& box)
{
    return shown(orvane::LoadBytes(bytes), fileName, box);
}

orvane::platform::ComPtr<orvane::IOrvane> LoadFile(const std::string& fileName, IMessageBox& box)
{
    return shown(orvane::LoadFile(fileName), fileName, box);
}

} // namespace kavelo
