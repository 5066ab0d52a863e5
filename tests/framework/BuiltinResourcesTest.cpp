// The program's built-in resources as its module carries them: this test
// program embeds the same resource script as the deliverables, so every
// lookup goes to its own module, as the program's lookups go to the program.
#include "BuiltinResourcesTest.h"

#include "base/TargetPlatform.h"
#include "resources/resource.h"

#include <shellapi.h>
#include <wincodec.h>
#include <wininet.h>

#include <cstring>
#include <map>

namespace builtin_resources {

// Looks the resource up in the running executable and copies its bytes into a string whose length
// comes from SizeofResource, since resource data carries no terminator. Not found, not loadable
// and not lockable all give an empty string, so callers treat empty as absent.
std::string ResourceBytes(const wchar_t* name, const wchar_t* type) {
    HMODULE module = ::GetModuleHandleW(nullptr);
    HRSRC found = ::FindResourceW(module, name, type);
    if (!found) return std::string();
    HGLOBAL data = ::LoadResource(module, found);
    const char* bits = data ? static_cast<const char*>(::LockResource(data)) : nullptr;
    return bits ? std::string(bits, ::SizeofResource(module, found)) : std::string();
}

std::wstring ModulePath() {
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    return path;
}

// Each RT_HTML resource the module must carry, with its kind and, for images only, the expected
// pixel width and height; the zeros of the other rows are never read. The names are written in
// capitals because the name enumeration below reports them that way and compares them exactly.
const HtmlResource kHtmlResources[] = {
    {L"STARTUPSPLASH.HTM", HtmlResource::Page, 0, 0},
    {L"CONNECTIONERROR.HTM", HtmlResource::Page, 0, 0},
    {L"VIEWDIALOG.HTM", HtmlResource::Page, 0, 0},
    {L"DIALOGS.CSS", HtmlResource::StyleSheet, 0, 0},
    {L"UI.JS", HtmlResource::Script, 0, 0},
    {L"ERROR.GIF", HtmlResource::Image, 114, 89},
    {L"LOADING.GIF", HtmlResource::Image, 124, 9},
    {L"LOGO.GIF", HtmlResource::Image, 77, 62},
    {L"SMALLDLG.GIF", HtmlResource::Image, 1, 168},
};
// Element count by sizeof division. The enumeration test compares it with the number of
// string-named RT_HTML resources found in the module.
const size_t kHtmlResourceCount = sizeof(kHtmlResources) / sizeof(kHtmlResources[0]);

namespace {

using testing_support::Narrow;

// The raw string-table entry: its counted text, the terminating zero included
// when the entry stores one.
std::wstring RawString(UINT id) {
    // With a buffer length of 0, LoadStringW stores a read-only pointer into the resource in
    // `text` and returns the entry's counted length. That is why the pointer's address is passed
    // as the buffer and the result is built from pointer plus length rather than read up to a
    // zero.
    const wchar_t* text = nullptr;
    int length = ::LoadStringW(::GetModuleHandleW(nullptr), id, reinterpret_cast<LPWSTR>(&text), 0);
    return length > 0 && text ? std::wstring(text, static_cast<size_t>(length)) : std::wstring();
}

// The width and height of a picture as the platform's imaging decodes it
// (false when it cannot be decoded), and its number of frames.
bool DecodeImage(const std::string& bytes, UINT& width, UINT& height, UINT& frames) {
    // CoCreateInstance fails when COM is not initialized on this thread, and the function then
    // returns false before decoding anything.
    CComPtr<IWICImagingFactory> factory;
    if (FAILED(::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                  reinterpret_cast<void**>(&factory))))
        return false;
    // CreateStreamOnHGlobal needs an HGLOBAL, so the bytes are copied into a movable block. With
    // the second argument TRUE, the stream frees the block when it is released, so the block is
    // freed by hand only when stream creation fails.
    HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    if (!block) return false;
    void* target = ::GlobalLock(block);
    std::memcpy(target, bytes.data(), bytes.size());
    ::GlobalUnlock(block);
    CComPtr<IStream> stream;
    if (FAILED(::CreateStreamOnHGlobal(block, TRUE, &stream))) {
        ::GlobalFree(block);
        return false;
    }
    CComPtr<IWICBitmapDecoder> decoder;
    CComPtr<IWICBitmapFrameDecode> frame;
    // A short-circuit chain: the decoder is chosen from the content (no vendor preference), then
    // the frame count, then the first frame and its size. Width and height are those of frame 0,
    // and on false the outputs may be partly written.
    return SUCCEEDED(factory->CreateDecoderFromStream(stream, nullptr, WICDecodeMetadataCacheOnDemand, &decoder)) &&
           SUCCEEDED(decoder->GetFrameCount(&frames)) && SUCCEEDED(decoder->GetFrame(0, &frame)) &&
           SUCCEEDED(frame->GetSize(&width, &height));
}

// The icon group directory as the resource compiler stores it.
#pragma pack(push, 2)
struct IconGroupEntry {
    // pack(2) keeps this struct at 14 bytes (1+1+1+1+2+2+4+2) with `id` right after `bytesInRes`,
    // as the directory stores it. Natural alignment would pad it to 16 bytes and shift every entry
    // offset computed in the icon test.
    BYTE width;
    BYTE height;
    BYTE colorCount;
    BYTE reserved;
    WORD planes;
    WORD bitCount;
    // The size of the RT_ICON resource whose integer name is `id`; the icon test requires the two
    // to agree.
    DWORD bytesInRes;
    WORD id;
};
// Three WORDs, 6 bytes. A type of 1 marks an icon directory, and `count` entries follow it
// directly.
struct IconGroupHeader {
    WORD reserved;
    WORD type;
    WORD count;
};
#pragma pack(pop)

// Each entry must keep its terminating zero inside the counted length, hold no earlier zero, and
// have no leading or trailing whitespace. For example, "abc" stored with its zero reads as raw
// size 4 and text size 3.
TEST(BuiltinResources, StringTableEntriesEndWithTheirZeroAndReadAsTheConfigurationReadsThem) {
    struct Row {
        UINT id;
        const wchar_t* expected;  // null: checked as an address below
    };
    // The start address has no fixed text here; the next test takes it apart as a URL.
    const Row rows[] = {{IDS_START_URL, nullptr}, {IDS_WINDOW_TITLE, L"Velmora TV"}};
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        std::wstring raw = RawString(rows[i].id);
        ASSERT_FALSE(raw.empty()) << "row " << i << ": entry " << rows[i].id << " present";
        EXPECT_EQ(L'\0', raw.back()) << "row " << i << ": the terminating zero inside the counted length";
        // Building from c_str() stops at the first zero, so the size comparison on the next line
        // catches any zero embedded before the end.
        std::wstring text(raw.c_str());  // up to the zero
        EXPECT_EQ(raw.size() - 1, text.size()) << "row " << i << ": no zero before the end";
        EXPECT_FALSE(text.empty() || iswspace(text.back()) || iswspace(text.front())) << "row " << i;
        if (rows[i].expected) {
            EXPECT_EQ(std::wstring(rows[i].expected), text) << "row " << i;
        }

        // The buffered read that the configuration makes gives the same text.
        wchar_t buffer[512] = {};
        // Asks for the same entry through a 512-character buffer and expects the count to equal
        // the raw counted length, stored zero included, and the buffer to hold the same text.
        int length = ::LoadStringW(::GetModuleHandleW(nullptr), rows[i].id, buffer, 512);
        EXPECT_EQ(static_cast<int>(raw.size()), length) << "row " << i;
        EXPECT_STREQ(text.c_str(), buffer) << "row " << i;
    }
}

TEST(BuiltinResources, StartAddressIsAnHttpsPageWithTheApplicationsPath) {
    // c_str() cuts the raw entry at its stored zero, so InternetCrackUrlW sees only the text.
    std::wstring address(RawString(IDS_START_URL).c_str());
    wchar_t host[256] = {}, path[512] = {}, extra[256] = {};
    // With buffers and lengths (in characters) supplied, InternetCrackUrlW copies each part into
    // them. The extra-info part holds the query and fragment, so an empty one means the address
    // has neither.
    URL_COMPONENTSW parts = {};
    parts.dwStructSize = sizeof(parts);
    parts.lpszHostName = host;
    parts.dwHostNameLength = 256;
    parts.lpszUrlPath = path;
    parts.dwUrlPathLength = 512;
    parts.lpszExtraInfo = extra;
    parts.dwExtraInfoLength = 256;
    ASSERT_TRUE(::InternetCrackUrlW(address.c_str(), 0, 0, &parts)) << Narrow(address);
    EXPECT_EQ(INTERNET_SCHEME_HTTPS, parts.nScheme) << Narrow(address);
    // The port must be the HTTPS default, so an address naming any other port fails here.
    EXPECT_EQ(INTERNET_DEFAULT_HTTPS_PORT, parts.nPort);
    EXPECT_GT(wcslen(host), 0u);
    EXPECT_STREQ(L"/mobile/windows-mobile-tv.html", path);
    EXPECT_STREQ(L"", extra) << "no query or fragment";
    EXPECT_EQ(0, _wcsnicmp(address.c_str(), L"https://", 8)) << "the scheme as written";
    // With a null bind context, IsValidURL returns S_OK only when the text parses as a URL.
    EXPECT_EQ(S_OK, ::IsValidURL(nullptr, address.c_str(), 0)) << Narrow(address);
}

TEST(BuiltinResources, VersionBlockGivesTheFileAndProductVersionsAndNames) {
    std::wstring path = ModulePath();
    DWORD handle = 0;
    // Zero means the file has no version resource; `handle` is not used afterwards.
    DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &handle);
    ASSERT_GT(size, 0u);
    std::vector<BYTE> block(size);
    ASSERT_TRUE(::GetFileVersionInfoW(path.c_str(), 0, size, block.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedSize = 0;
    // The root query "\\" yields the fixed-size VS_FIXEDFILEINFO part of the block.
    ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixedSize));
    ASSERT_GE(fixedSize, sizeof(VS_FIXEDFILEINFO));
    // The constant signature every VS_FIXEDFILEINFO carries; a different value means the block was
    // not read as one.
    EXPECT_EQ(0xFEEF04BDu, fixed->dwSignature);
    struct Row {
        const char* what;
        DWORD most, least;
        WORD expected[4];
    };
    const Row versions[] = {
        {"file", fixed->dwFileVersionMS, fixed->dwFileVersionLS, {1, 1, 10, 0}},
        {"product", fixed->dwProductVersionMS, fixed->dwProductVersionLS, {1, 2, 10, 0}},
    };
    for (size_t i = 0; i < 2; ++i) {
        const Row& r = versions[i];
        WORD got[4] = {HIWORD(r.most), LOWORD(r.most), HIWORD(r.least), LOWORD(r.least)};
        for (int k = 0; k < 4; ++k) EXPECT_EQ(r.expected[k], got[k]) << "row " << i << " (" << r.what << ") part " << k;
    }
    // The user agent reports the file version through this format.
    wchar_t properties[64] = {};
    swprintf(properties, 64, L"Orvi %01.1d.%01.1d.%01.1d.%01.1d", HIWORD(fixed->dwFileVersionMS),
             LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS));
    EXPECT_STREQ(L"Orvi 1.1.10.0", properties);

    struct Translation {
        WORD language, codePage;
    }* translations = nullptr;
    UINT translationSize = 0;
    // The Translation value is an array of language and code-page pairs; its byte size proves
    // there is exactly one pair.
    ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations),
                                 &translationSize));
    ASSERT_EQ(sizeof(Translation), translationSize) << "one translation";
    EXPECT_EQ(0x0409, translations[0].language);
    EXPECT_EQ(1252, translations[0].codePage);

    const std::wstring fileName = std::wstring(TargetPlatform::kProductName) + L".exe";
    struct Value {
        const wchar_t* name;
        std::wstring expected;
    };
    const Value values[] = {
        {L"FileDescription", L"Velmora TV"}, {L"ProductName", L"Velmora TV"}, {L"FileVersion", L"1.1.10.0"},
        {L"ProductVersion", L"1.2.10.0"},    {L"InternalName", fileName},     {L"OriginalFilename", fileName},
    };
    for (size_t i = 0; i < sizeof(values) / sizeof(values[0]); ++i) {
        // The string-table key is the language and the code page in hex: 0409, then 04e4, which is
        // 1252, matching the single translation checked above.
        std::wstring query = std::wstring(L"\\StringFileInfo\\040904e4\\") + values[i].name;
        wchar_t* text = nullptr;
        UINT length = 0;
        ASSERT_TRUE(::VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&text), &length))
            << "row " << i << ": " << Narrow(query);
        EXPECT_EQ(values[i].expected, std::wstring(text)) << "row " << i;
    }
}

TEST(BuiltinResources, IconGroup128HoldsThreeTrueColourIconsThatLoadAtTheirSizes) {
    HMODULE module = ::GetModuleHandleW(nullptr);
    // The group directory is a 6-byte header followed by 14-byte entries, so three entries make 6
    // + 42 = 48 bytes, the size checked below.
    std::string group = ResourceBytes(MAKEINTRESOURCEW(IDI_VELMORA), RT_GROUP_ICON);
    ASSERT_GE(group.size(), sizeof(IconGroupHeader));
    IconGroupHeader header;
    std::memcpy(&header, group.data(), sizeof(header));
    EXPECT_EQ(1, header.type);
    ASSERT_EQ(3, header.count);
    ASSERT_EQ(sizeof(IconGroupHeader) + 3 * sizeof(IconGroupEntry), group.size());

    // The expected sizes in the order the entries are stored.
    const int sizes[] = {90, 60, 45};
    for (size_t i = 0; i < 3; ++i) {
        IconGroupEntry entry;
        // Copied out with memcpy because the entry offsets inside the string are not guaranteed to
        // be aligned for WORD and DWORD reads.
        std::memcpy(&entry, group.data() + sizeof(IconGroupHeader) + i * sizeof(IconGroupEntry), sizeof(entry));
        EXPECT_EQ(sizes[i], entry.width) << "row " << i;
        EXPECT_EQ(sizes[i], entry.height) << "row " << i;
        EXPECT_EQ(32, entry.bitCount) << "row " << i;
        std::string image = ResourceBytes(MAKEINTRESOURCEW(entry.id), RT_ICON);
        ASSERT_EQ(entry.bytesInRes, image.size()) << "row " << i;
        BITMAPINFOHEADER info;
        ASSERT_GE(image.size(), sizeof(info)) << "row " << i;
        // A BITMAPINFOHEADER heads the icon image. Its height covers the colour image and the mask
        // stacked, so a 90-pixel icon reports 180.
        std::memcpy(&info, image.data(), sizeof(info));
        EXPECT_EQ(sizes[i], info.biWidth) << "row " << i;
        EXPECT_EQ(2 * sizes[i], info.biHeight) << "row " << i << ": colour and mask";
        EXPECT_EQ(32, info.biBitCount) << "row " << i;

        // The system picks this entry when asked for its size.
        HICON icon = static_cast<HICON>(::LoadImageW(module, MAKEINTRESOURCEW(IDI_VELMORA), IMAGE_ICON, sizes[i],
                                                     sizes[i], LR_DEFAULTCOLOR));
        ASSERT_NE(nullptr, icon) << "row " << i;
        // GetIconInfo hands back new colour and mask bitmaps that the caller owns, which is why
        // both are deleted after the checks.
        ICONINFO parts = {};
        ASSERT_TRUE(::GetIconInfo(icon, &parts)) << "row " << i;
        BITMAP color = {};
        ASSERT_NE(nullptr, parts.hbmColor) << "row " << i;
        ::GetObjectW(parts.hbmColor, sizeof(color), &color);
        EXPECT_EQ(sizes[i], color.bmWidth) << "row " << i;
        EXPECT_EQ(sizes[i], color.bmHeight) << "row " << i;
        ::DeleteObject(parts.hbmColor);
        ::DeleteObject(parts.hbmMask);
        ::DestroyIcon(icon);
    }

    // The dialogs take the module's own icon through the shell's file-icon query.
    SHFILEINFOW file = {};
    // SHGFI_ICON returns an icon that the caller must destroy, which the last line does. A zero
    // return means the query failed.
    ASSERT_NE(0u, ::SHGetFileInfoW(ModulePath().c_str(), 0, &file, sizeof(file), SHGFI_ICON | SHGFI_LARGEICON));
    EXPECT_NE(nullptr, file.hIcon);
    if (file.hIcon) ::DestroyIcon(file.hIcon);
}

TEST(BuiltinResources, HighResolutionFlagIsTheWordOne) {
    std::string flag = ResourceBytes(L"HI_RES_AWARE", L"CEUX");
    // The custom resource must be exactly one WORD long before its value is read.
    ASSERT_EQ(sizeof(WORD), flag.size());
    WORD value = 0;
    std::memcpy(&value, flag.data(), sizeof(value));
    EXPECT_EQ(1, value);
    // Found by the names the resource header gives.
    EXPECT_NE(nullptr, ::FindResourceA(::GetModuleHandleW(nullptr), VELMORA_HI_RES_NAME, VELMORA_HI_RES_TYPE));
}

TEST(BuiltinResources, EveryPageStyleSheetScriptAndImageIsPresentByName) {
    for (size_t i = 0; i < kHtmlResourceCount; ++i) {
        const HtmlResource& r = kHtmlResources[i];
        std::string bytes = ResourceBytes(r.name, RT_HTML);
        ASSERT_FALSE(bytes.empty()) << "row " << i << ": " << Narrow(r.name);
        // Lookups by the mixed-case names that the pages use find the same data.
        std::wstring lower(r.name);
        // Resource name lookups ignore case, so the lower-case "ui.js" must yield the same bytes
        // as "UI.JS".
        for (auto& c : lower) c = static_cast<wchar_t>(towlower(c));
        EXPECT_EQ(bytes, ResourceBytes(lower.c_str(), RT_HTML)) << "row " << i;
        switch (r.kind) {
        case HtmlResource::Page:
            EXPECT_NE(std::string::npos, bytes.find("<html")) << "row " << i;
            EXPECT_NE(std::string::npos, bytes.find("</html>")) << "row " << i;
            break;
        case HtmlResource::StyleSheet:
            EXPECT_NE(std::string::npos, bytes.find(".dialogSmall")) << "row " << i;
            break;
        case HtmlResource::Script:
            // The first three bytes must be the UTF-8 byte-order mark.
            EXPECT_EQ(0, bytes.compare(0, 3, "\xEF\xBB\xBF")) << "row " << i << ": UTF-8 with a byte-order mark";
            EXPECT_NE(std::string::npos, bytes.find("function button(objControl, fFocusable)")) << "row " << i;
            break;
        case HtmlResource::Image: {
            // Every image must start with the GIF89a signature and then decode at the listed size.
            EXPECT_EQ(0, bytes.compare(0, 6, "GIF89a")) << "row " << i;
            UINT width = 0, height = 0, frames = 0;
            ASSERT_TRUE(DecodeImage(bytes, width, height, frames)) << "row " << i << ": decodes";
            EXPECT_EQ(r.width, width) << "row " << i;
            EXPECT_EQ(r.height, height) << "row " << i;
            EXPECT_GE(frames, 1u) << "row " << i;
            break;
        }
        }
    }
    // Every RT_HTML resource of the module is one of these: nothing stray.
    struct Names {
        std::vector<std::wstring> found;
    } names;
    // The capture-less lambda converts to the callback pointer, and the collection travels through
    // the LONG_PTR parameter. Integer-named resources are skipped, so only string names are
    // gathered.
    ASSERT_TRUE(::EnumResourceNamesW(
        ::GetModuleHandleW(nullptr), RT_HTML,
        [](HMODULE, LPCWSTR, LPWSTR name, LONG_PTR param) -> BOOL {
            if (!IS_INTRESOURCE(name)) reinterpret_cast<Names*>(param)->found.push_back(name);
            return TRUE;
        },
        reinterpret_cast<LONG_PTR>(&names)));
    // Equal counts, together with every found name being listed and every listed name being
    // present above, make the module's RT_HTML names match the list one for one.
    EXPECT_EQ(kHtmlResourceCount, names.found.size());
    for (const auto& name : names.found) {
        bool listed = false;
        for (size_t i = 0; i < kHtmlResourceCount; ++i) listed = listed || name == kHtmlResources[i].name;
        EXPECT_TRUE(listed) << Narrow(name) << " is a listed name, in capitals";
    }
}

// The style sheet's rules, read plainly: selector -> declarations.
std::map<std::string, std::string> StyleRules(const std::string& css) {
    // Scans from each "{" to the next "}". The text between the previous "}" and that "{" is the
    // selector list, split on commas and trimmed. The body is whitespace-collapsed, and a repeated
    // selector keeps the later body. For example, "a, b { x: 1; }" maps both "a" and "b" to "x:
    // 1;".
    std::map<std::string, std::string> rules;
    size_t at = 0;
    while (true) {
        size_t open = css.find('{', at);
        if (open == std::string::npos) break;
        size_t close = css.find('}', open);
        if (close == std::string::npos) break;
        // Drops leading and trailing whitespace and collapses inner runs to one space: a space is
        // written only before the next visible character, and only once output exists. For
        // example, "  color:  red; " becomes "color: red;".
        auto trim = [](std::string s) {
            std::string out;
            bool space = false;
            for (char c : s) {
                if (isspace(static_cast<unsigned char>(c))) { space = !out.empty(); continue; }
                if (space) out += ' ';
                space = false;
                out += c;
            }
            return out;
        };
        std::string selectors = css.substr(at, open - at), body = trim(css.substr(open + 1, close - open - 1));
        size_t from = 0;
        // The <= lets a piece after a final comma, even an empty one, still be recorded as a key.
        while (from <= selectors.size()) {
            size_t comma = selectors.find(',', from);
            std::string one = trim(selectors.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
            rules[one] = body;
            if (comma == std::string::npos) break;
            from = comma + 1;
        }
        // The next rule's selector text starts just after this closing brace.
        at = close + 1;
    }
    return rules;
}

TEST(BuiltinResources, StyleSheetHidesTheTitleBlockAndPaintsTheBlueDialog) {
    // Each expected declaration must appear as a substring of the collapsed body, so the
    // declarations are written with single spaces. An empty expected list requires an empty body.
    std::map<std::string, std::string> rules = StyleRules(ResourceBytes(L"DIALOGS.CSS", RT_HTML));
    struct Row {
        const char* selector;
        std::vector<const char*> declarations;
    };
    const Row rows[] = {
        {"html", {"margin: 0;", "padding: 0;", "border: none;", "font-family: verdana;"}},
        {"body", {"margin: 0;", "padding: 0;", "border: none;", "font-family: verdana;"}},
        {".dialogSmall", {"text-align: center;", "color: #FFFFFF;", "background: #33AADC url(./SmallDlg.gif) repeat-x;"}},
        {".dialogSmall #dialogTitle", {"display: none;"}},
        {"#startupSplashDialog #logo", {"margin-top: 30px;", "margin-left: -20px;"}},
        {"#startupSplashDialog #description", {"padding-top: 10%;", "padding-bottom: 5px;"}},
        {"#connectionErrorDialog #description", {"padding-top: 2%;"}},
        {"#connectionErrorDialog #reconnectButton", {"padding-top: 30px;"}},
        {".dialogSmall #dialogCaption", {}},
        {".dialogSmall .content", {}},
        {".titleBtn", {}},
        {"#btnMinimize", {}},
        {"#btnClose", {}},
    };
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        auto rule = rules.find(rows[i].selector);
        ASSERT_NE(rules.end(), rule) << "row " << i << ": " << rows[i].selector;
        for (const char* d : rows[i].declarations)
            EXPECT_NE(std::string::npos, rule->second.find(d)) << "row " << i << ": " << d;
        if (rows[i].declarations.empty()) {
            EXPECT_EQ("", rule->second) << "row " << i << ": an empty rule";
        }
    }
    // Requires the exact number of distinct selectors, so any extra rule in the style sheet fails.
    EXPECT_EQ(sizeof(rows) / sizeof(rows[0]), rules.size()) << "no further rules";
}

}  // namespace
}  // namespace builtin_resources
