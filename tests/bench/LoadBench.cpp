// What a page costs the control stand-in: pages given from memory through the
// control's test-only load, each timed from the load call to its document
// complete, then its first paint forced at once (so that every build paints
// each page exactly once, outside the other two figures), then its close,
// timed by the load of an empty page after it (closing a page sweeps its
// script objects). The fit over all pages gives a fixed cost per page and a
// cost per 100 KB of markup.
//
// The control is loaded by path, so that one program measures any build of
// it side by side (an older one built elsewhere included).
//
// Usage: velmora_loadbench --list <file> [--dll <htmlview.dll>] [--runs N]
//                          [--csv <file>] [--base <url>]
// The list holds one page path per line (Windows form, e.g. Z:\usr\...).
// The pages' base address is a file address in a folder that does not exist,
// so that a relatively linked script or sheet fails at once. What a page links
// by an absolute http or https address is fetched as a page would fetch it
// (on a machine without a network, a name look-up that fails, now and then
// only after the resolver's 5 s).
#include "HtmlViewControl.h"
#include "HtmlViewExports.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

double NowMs() {
    static const double frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart) / 1000.0;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) / frequency;
}

struct Page {
    std::string path;
    std::wstring markup;
    size_t bytes = 0;
    size_t elements = 0;  // start tags, as a rough count
    std::vector<double> loadMs, paintMs, closeMs;
};

std::wstring Widen(const std::string& bytes) {
    size_t skip = bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    const int size = static_cast<int>(bytes.size() - skip);
    if (size <= 0) return std::wstring();
    UINT codePage = CP_UTF8;
    int n = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data() + skip, size, nullptr, 0);
    if (n <= 0) {
        codePage = CP_ACP;
        n = MultiByteToWideChar(codePage, 0, bytes.data() + skip, size, nullptr, 0);
    }
    if (n <= 0) return std::wstring();
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(codePage, codePage == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0, bytes.data() + skip, size, &out[0], n);
    return out;
}

size_t CountStartTags(const std::wstring& markup) {
    size_t count = 0;
    for (size_t k = 0; k + 1 < markup.size(); ++k)
        if (markup[k] == L'<' && iswalpha(markup[k + 1])) ++count;
    return count;
}

size_t g_completes = 0;

LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NOTIFY) {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header && header->code == HTMLVIEW_NOTIFY_DOCUMENT_COMPLETE) ++g_completes;
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Pumps the thread's messages until `count` completions have arrived; false
// after `timeoutMs`.
bool PumpUntilCompletes(size_t count, DWORD timeoutMs) {
    const double until = NowMs() + timeoutMs;
    while (g_completes < count) {
        MSG msg;
        while (g_completes < count && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (g_completes >= count) break;
        const double left = until - NowMs();
        if (left <= 0) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left) + 1, QS_ALLINPUT);
    }
    return true;
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Least squares: y = fixed + per100 * (x / 100 KB).
void Fit(const std::vector<Page>& pages, double (*cost)(const Page&), double& fixed, double& per100) {
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    const double n = static_cast<double>(pages.size());
    for (const Page& p : pages) {
        const double x = static_cast<double>(p.bytes) / 102400.0;
        const double y = cost(p);
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    const double d = n * sxx - sx * sx;
    per100 = d != 0 ? (n * sxy - sx * sy) / d : 0;
    fixed = n > 0 ? (sy - per100 * sx) / n : 0;
}

// Theil-Sen: the median of the slopes between every two pages, and the
// median of what is left over as the fixed cost. Unlike least squares it is
// not carried off by the few largest pages.
void RobustFit(const std::vector<Page>& pages, double (*cost)(const Page&), double& fixed, double& per100) {
    std::vector<double> slopes;
    for (size_t a = 0; a < pages.size(); ++a)
        for (size_t b = a + 1; b < pages.size(); ++b) {
            const double dx = (static_cast<double>(pages[b].bytes) - static_cast<double>(pages[a].bytes)) / 102400.0;
            if (dx != 0) slopes.push_back((cost(pages[b]) - cost(pages[a])) / dx);
        }
    per100 = Median(slopes);
    std::vector<double> rest;
    for (const Page& p : pages) rest.push_back(cost(p) - per100 * static_cast<double>(p.bytes) / 102400.0);
    fixed = Median(rest);
}

double LoadCost(const Page& p) { return Median(p.loadMs); }
double PaintCost(const Page& p) { return Median(p.paintMs); }
double CloseCost(const Page& p) { return Median(p.closeMs); }
double PageCost(const Page& p) { return Median(p.loadMs) + Median(p.closeMs); }

}  // namespace

int main(int argc, char** argv) {
    std::wstring dll = testing_support::HtmlViewTestCopyFolder(L"60") + L"htmlview.dll";
    std::string list, csv;
    std::wstring base = L"file:///Z:/velmora-loadbench-absent/page.html";
    int runs = 3;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
        if (arg == "--dll") { std::string v = next(); dll.assign(v.begin(), v.end()); }
        else if (arg == "--list") list = next();
        else if (arg == "--runs") runs = std::max(1, std::atoi(next().c_str()));
        else if (arg == "--csv") csv = next();
        else if (arg == "--base") { std::string v = next(); base.assign(v.begin(), v.end()); }
        else {
            std::fprintf(stderr, "usage: velmora_loadbench --list <file> [--dll <path>] [--runs N] [--csv <file>] [--base <url>]\n");
            return 2;
        }
    }
    if (list.empty()) {
        std::fprintf(stderr, "loadbench: --list is required\n");
        return 2;
    }

    std::vector<Page> pages;
    std::ifstream names(list);
    for (std::string line; std::getline(names, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        std::ifstream file(line, std::ios::binary);
        if (!file) {
            std::fprintf(stderr, "loadbench: cannot read %s\n", line.c_str());
            continue;
        }
        std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        Page page;
        page.path = line;
        page.bytes = bytes.size();
        page.markup = Widen(bytes);
        page.elements = CountStartTags(page.markup);
        pages.push_back(std::move(page));
    }
    if (pages.empty()) return 2;

    if (FAILED(OleInitialize(nullptr))) return 2;
    HMODULE control = LoadLibraryW(dll.c_str());
    if (!control) {
        std::fprintf(stderr, "loadbench: cannot load %ls (%lu)\n", dll.c_str(), GetLastError());
        return 2;
    }
    using InitFn = BOOL(WINAPI*)(HINSTANCE);
    auto init = reinterpret_cast<InitFn>(reinterpret_cast<void*>(GetProcAddress(control, MAKEINTRESOURCEA(1))));
    auto load = reinterpret_cast<HtmlViewTestLoadMarkupFn>(
        reinterpret_cast<void*>(GetProcAddress(control, "HtmlViewTest_LoadMarkup")));
    if (!init || !load || !init(GetModuleHandleW(nullptr))) {
        std::fprintf(stderr, "loadbench: the control has no class registration or test load\n");
        return 2;
    }

    WNDCLASSW wc = {};
    wc.lpfnWndProc = HostProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"VelmoraLoadBenchHost";
    RegisterClassW(&wc);
    HWND host = CreateWindowExW(0, wc.lpszClassName, L"loadbench", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 240, 320,
                                nullptr, nullptr, wc.hInstance, nullptr);
    HWND view = host ? CreateWindowExW(0, L"DISPLAYCLASS", nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, 240,
                                       300, host, reinterpret_cast<HMENU>(102), wc.hInstance, nullptr)
                     : nullptr;
    if (!view) {
        std::fprintf(stderr, "loadbench: no view window\n");
        return 2;
    }
    SendMessageW(view, HTMLVIEW_MSG_ENABLE_SCRIPTING, 0, 1);
    SendMessageW(view, HTMLVIEW_MSG_ENABLE_SHRINK, 0, 1);

    const wchar_t kEmpty[] = L"<html><body></body></html>";
    const wchar_t kBlank[] = L"file:///Z:/velmora-loadbench-absent/empty.html";
    // One load first: the script engine's and the window system's first-use costs.
    if (FAILED(load(view, kBlank, kEmpty)) || !PumpUntilCompletes(g_completes + 1, 20000)) {
        std::fprintf(stderr, "loadbench: the first load did not complete\n");
        return 1;
    }
    int stuck = 0;
    for (int run = 0; run < runs; ++run) {
        for (Page& page : pages) {
            const double start = NowMs();
            if (FAILED(load(view, base.c_str(), page.markup.c_str())) || !PumpUntilCompletes(g_completes + 1, 120000)) {
                ++stuck;
                continue;
            }
            const double loaded = NowMs();
            RedrawWindow(view, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
            const double painted = NowMs();
            if (FAILED(load(view, kBlank, kEmpty)) || !PumpUntilCompletes(g_completes + 1, 120000)) {
                ++stuck;
                continue;
            }
            const double closed = NowMs();
            page.loadMs.push_back(loaded - start);
            page.paintMs.push_back(painted - loaded);
            page.closeMs.push_back(closed - painted);
        }
        std::fprintf(stderr, "loadbench: run %d of %d done\n", run + 1, runs);
    }

    if (!csv.empty()) {
        std::ofstream out(csv);
        out << "bytes,elements,load_ms,paint_ms,close_ms,path\n";
        for (const Page& p : pages)
            out << p.bytes << ',' << p.elements << ',' << LoadCost(p) << ',' << PaintCost(p) << ',' << CloseCost(p)
                << ',' << p.path << '\n';
    }
    size_t totalBytes = 0, maxElements = 0;
    for (const Page& p : pages) {
        totalBytes += p.bytes;
        maxElements = std::max(maxElements, p.elements);
    }
    std::printf("%zu pages, %.1f MB, up to %zu start tags, %d runs, median per page; %d loads did not complete\n",
                pages.size(), totalBytes / 1048576.0, maxElements, runs, stuck);
    std::printf("%-30s %-30s %s\n", "", "least squares", "Theil-Sen");
    const struct {
        const char* what;
        double (*cost)(const Page&);
    } rows[] = {{"page (load + close)", PageCost},
                {"load to document complete", LoadCost},
                {"first paint, forced", PaintCost},
                {"close (the next empty page)", CloseCost}};
    for (const auto& row : rows) {
        double fixed = 0, per100 = 0, robustFixed = 0, robustPer100 = 0;
        Fit(pages, row.cost, fixed, per100);
        RobustFit(pages, row.cost, robustFixed, robustPer100);
        char a[64], b[64];
        std::snprintf(a, sizeof(a), "%.1f ms + %.1f ms/100 KB", fixed, per100);
        std::snprintf(b, sizeof(b), "%.1f ms + %.1f ms/100 KB", robustFixed, robustPer100);
        std::printf("%-30s %-30s %s\n", row.what, a, b);
    }

    DestroyWindow(host);
    OleUninitialize();
    return stuck ? 1 : 0;
}
