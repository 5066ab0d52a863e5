// A form's entries as application/x-www-form-urlencoded, beside the address
// helpers and depending on nothing of the view.
//
// Traps: the bytes encoded are the UTF-8 of the text, never its UTF-16 units;
// a line feed becomes CR LF only where no carriage return precedes it, so a
// field's own CR LF is not doubled.
#include "FormEncode.h"

#include <windows.h>

namespace htmlview {

std::string FormEncode(const std::wstring& text) {
    std::string utf8;
    int length = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                     nullptr);
    if (length > 0) {
        utf8.resize(static_cast<size_t>(length));
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &utf8[0], length, nullptr,
                            nullptr);
    }
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < utf8.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '*') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else if (c == '\n' && (i == 0 || utf8[i - 1] != '\r')) {
            out += "%0D%0A";  // line ends are sent as CR LF
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string FormEncodeEntries(const std::vector<std::pair<std::wstring, std::wstring>>& entries) {
    std::string encoded;
    for (const auto& entry : entries) {
        if (!encoded.empty()) encoded += '&';
        encoded += FormEncode(entry.first) + "=" + FormEncode(entry.second);
    }
    return encoded;
}

}  // namespace htmlview
