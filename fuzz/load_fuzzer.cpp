// LoadFile on any file content. The first byte picks the mode: the code page, whether the file is
// named ".jsonz", and for a ".jsonz" name whether the rest is compressed here first (so that the
// fuzzer explores the inflated text) or written as it is (so that it explores broken streams).
// LoadFile must return a document or raise one of the loader's errors; a parse error must reach
// the message box with the file's name and the parser's message.
#include "fuzz/fuzz_support.h"

#include "viewer/loader.h"

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

constexpr uint8_t kUtf8 = 0x01;
constexpr uint8_t kCompressedName = 0x02;
constexpr uint8_t kCompressHere = 0x04;
constexpr uint8_t kUpperCaseName = 0x08; // ".JSONZ": read as a plain file
constexpr uint8_t kLinesName = 0x10;     // ".jsonl" before the extension: JSON Lines
constexpr uint8_t kCommentsName = 0x20;  // ".jsonc" before the extension (after ".jsonl"): comments

class RecordingBox final : public kavelo::IMessageBox {
public:
    void ShowMessage(const std::string& text, const std::string& caption) override
    {
        ++shown;
        lastText = text;
        lastCaption = caption;
    }
    int shown = 0;
    std::string lastText;
    std::string lastCaption;
};

std::string tempName(uint8_t mode)
{
    // ".jsonl" and ".jsonc" name the form when the name ends in them or in them and ".jsonz".
    std::string ext = (mode & kLinesName) ? ".jsonl" : (mode & kCommentsName) ? ".jsonc" : "";
    if (mode & kCompressedName)
        ext += (mode & kUpperCaseName) ? ".JSONZ" : ".jsonz";
    else if (ext.empty())
        ext = ".json";
    return (std::filesystem::temp_directory_path() / ("kavelo-fuzz-" + std::to_string(getpid()) + ext)).string();
}

void writeFile(const std::string& name, const std::string& bytes)
{
    FILE* f = std::fopen(name.c_str(), "wb");
    FUZZ_CHECK(f != nullptr, "cannot write the temporary file");
    FUZZ_CHECK(std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() || bytes.empty());
    std::fclose(f);
}

std::string compress(const uint8_t* data, size_t size)
{
    uLongf n = compressBound(uLong(size));
    std::string out(n, '\0');
    FUZZ_CHECK(compress2(reinterpret_cast<Bytef*>(out.data()), &n, data, uLong(size), 6) == Z_OK);
    out.resize(n);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t mode = data[0];
    fuzz::Invariants invariants((mode & kUtf8) ? fuzz::kUtf8CodePage : 0);
    const uint8_t* body = data + 1;
    const size_t bodySize = size - 1;

    const std::string name = tempName(mode);
    const bool inflated = (mode & kCompressedName) && !(mode & kUpperCaseName);
    writeFile(name, (inflated && (mode & kCompressHere))
                        ? compress(body, bodySize)
                        : std::string(reinterpret_cast<const char*>(body), bodySize));

    RecordingBox box;
    try {
        orvane::platform::ComPtr<orvane::IOrvane> doc = kavelo::LoadFile(name, box);
        FUZZ_CHECK(doc, "LoadFile returned no document");
        FUZZ_CHECK(box.shown <= 1);
        if (box.shown) {
            FUZZ_CHECK(box.lastCaption == "Kavelo");
            const std::string head = "Error loading \"" + name + "\":\r\n";
            FUZZ_CHECK(fuzz::startsWith(box.lastText, head), box.lastText);
            std::string_view message = std::string_view(box.lastText).substr(head.size());
            // Damaged compressed data is said first, on a line of its own.
            const bool damaged =
                fuzz::startsWith(message, orvane::kZlibCutBefore) || fuzz::startsWith(message, orvane::kZlibTrailingBefore);
            if (damaged) {
                FUZZ_CHECK(inflated && !(mode & kCompressHere), "a stream compressed here is damaged");
                const size_t end = message.find("\r\n");
                const std::string_view line = message.substr(0, end);
                FUZZ_CHECK(line.find(orvane::kZlibCutAfter) != std::string_view::npos ||
                               line.find(orvane::kZlibTrailingAfter) != std::string_view::npos,
                           std::string(line));
                message = end == std::string_view::npos ? std::string_view() : message.substr(end + 2);
            }
            // JSON Lines name the broken line first.
            const bool lines = orvane::IsJsonLinesFileName(name);
            if (lines && !message.empty()) {
                FUZZ_CHECK(fuzz::startsWith(message, "Line "), std::string(message));
                const size_t colon = message.find(": ");
                FUZZ_CHECK(colon != std::string_view::npos && colon > 5, std::string(message));
                for (char c : message.substr(5, colon - 5))
                    FUZZ_CHECK(c >= '0' && c <= '9', std::string(message));
                message = message.substr(colon + 2);
                // A record is a whole line: its own root left open is an error there.
                if (message == orvane::NotClosedMessage(1))
                    message = std::string_view();
            }
            if ((!damaged && !lines) || !message.empty())
                fuzz::checkDecodeMessage(message);
        }
        fuzz::visitAll(doc.get());
        doc->ToString();
    } catch (const orvane::platform::EZDecompressionError& e) {
        FUZZ_CHECK(inflated && !(mode & kCompressHere), "a stream compressed here failed to inflate");
        FUZZ_CHECK(std::string_view(e.what()) == "Error");
        FUZZ_CHECK(box.shown == 0);
    } catch (const orvane::platform::EConvertError& e) {
        fuzz::checkConvertMessage(e.message());
        FUZZ_CHECK(box.shown == 0);
    }
    std::remove(name.c_str());
    return 0;
}
