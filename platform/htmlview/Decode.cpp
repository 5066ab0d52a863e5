// Text helpers: see Decode.h.
#include "Decode.h"
#include "FaultIn.h"

#include <cwctype>

namespace htmlview {

// Provides the control's text helpers: trimming the five HTML space characters, lowercasing and
// comparing without case one UTF-16 unit at a time, converting to the system code page, and
// decoding fetched bytes. DecodeBytes first checks for a UTF-16LE mark, then tries strict UTF-8
// after skipping an optional UTF-8 mark, and falls back to the system code page.
std::wstring TrimHtmlSpace(const std::wstring& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && IsHtmlSpace(text[begin])) ++begin;
    while (end > begin && IsHtmlSpace(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

std::wstring ToLower(std::wstring text) {
    for (auto& c : text) c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

bool EqualsNoCase(const std::wstring& a, const std::wstring& b) {
    // Strings of different lengths are unequal without comparing any characters.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::towlower(a[i]) != std::towlower(b[i])) return false;
    return true;
}

bool StartsWithNoCase(const std::wstring& text, const wchar_t* prefix, size_t at) {
    for (size_t k = 0; prefix[k]; ++k) {
        // A prefix that runs past the end of text fails here instead of reading beyond the string.
        if (at + k >= text.size() || std::towlower(text[at + k]) != std::towlower(prefix[k])) return false;
    }
    return true;
}

std::string ToAnsi(const std::wstring& text) {
    // Passing -1 makes the count include the terminating null. For "ab", n is 3, the buffer is
    // filled with three bytes and then cut back to two.
    int n = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return std::string();
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, &out[0], n, nullptr, nullptr);
    out.resize(static_cast<size_t>(n - 1));
    return out;
}

namespace {
// Texts from this size on are faulted in at once (FaultIn.h).
constexpr size_t kFaultInAtOnce = 1024 * 1024;
}  // namespace

std::wstring DecodeBytes(const std::vector<char>& bytes) {
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
        // Halving drops an odd trailing byte: 7 bytes after the mark give 2 characters.
        return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data() + 2), (bytes.size() - 2) / 2);
    }
    size_t skip = bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xEF &&
                          static_cast<unsigned char>(bytes[1]) == 0xBB && static_cast<unsigned char>(bytes[2]) == 0xBF
                      ? 3
                      : 0;
    const char* data = bytes.data() + skip;
    int size = static_cast<int>(bytes.size() - skip);
    // A buffer holding nothing but a UTF-8 mark decodes to empty.
    if (size <= 0) return std::wstring();
    UINT codePage = CP_UTF8;
    // With MB_ERR_INVALID_CHARS, invalid UTF-8 makes the count 0, and that sends the bytes to the
    // system code page instead.
    int n = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, data, size, nullptr, 0);
    if (n <= 0) {
        codePage = CP_ACP;
        n = MultiByteToWideChar(codePage, 0, data, size, nullptr, 0);
    }
    if (n <= 0) return std::wstring();
    // A page's text is fresh memory, twice its bytes: faulted in page by
    // page as it is filled, that cost ten times the decoding here.
    std::wstring out;
    // The buffer reaches its full capacity before FaultIn touches it, and only afterwards is it
    // resized and filled.
    out.reserve(static_cast<size_t>(n));
    const size_t length = static_cast<size_t>(n) * sizeof(wchar_t);
    if (length >= kFaultInAtOnce) FaultIn(&out[0], length);
    out.resize(static_cast<size_t>(n));
    // The fill uses the code page chosen above, so n matches the count from that same code page.
    MultiByteToWideChar(codePage, 0, data, size, &out[0], n);
    return out;
}

}  // namespace htmlview
