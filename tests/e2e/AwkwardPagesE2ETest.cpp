// End to end: the real Velmora60 under Wine on pages written to be awkward
// rather than wrong, each about a megabyte and without a script of its own.
// For each, the program must show the page, keep answering messages while
// the page is repainted, and close cleanly. A stage that is quadratic in the
// page, walks an unbounded area or waits on a fetch that never ends shows
// here as a main window that never appears or a message that is never
// answered, each within a fixed bound.
// The server first (through the support): it brings winsock2.h, which must
// precede windows.h.
#include "E2ESupport.h"

#include "TestSupport.h"

#include <map>
#include <string>

namespace {

using namespace e2e;

// How long the program may take to answer one message: far more than any
// page of the table costs a sound program on a heavily loaded machine (a
// 1 MB page repainted in the Debug build took over 5 s at a load of 25 on 8
// cores), far less than forever, which is what each of them cost before its
// stages were bounded. The costs themselves are the benchmarks' to judge.
constexpr DWORD kAnswerMs = 30000;
// Answers asked for after the page shows, each after a full repaint was
// asked for (a paint that never ends stops the answer after it).
constexpr int kAnswerRounds = 3;
constexpr size_t kPageBytes = 1024 * 1024;

// A 1 x 1 GIF, the tile of the background image.
const unsigned char kTileGif[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00, 0xff,
                                  0xff, 0xff, 0x00, 0x00, 0x00, 0x21, 0xf9, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x2c,
                                  0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00,
                                  0x3b};

// `unit` repeated until `text` holds about `bytes` bytes.
void FillTo(std::string& text, const std::string& unit, size_t bytes) {
    text.reserve(bytes);
    while (text.size() + unit.size() <= bytes) text += unit;
}

// Inline elements left open for a tenth of the page, then siblings that each
// close an open paragraph: a parser that looks through every open element for
// a paragraph does so for each of them.
std::string ParagraphClosingSiblings() {
    std::string body = "<p>";
    FillTo(body, "<b>", kPageBytes / 10);
    FillTo(body, "<hr><h3>x</h3><table><tr><td>x</td></tr></table>", kPageBytes);
    return Page(body);
}

// Half the page rules of 200 selectors each, half paragraphs that several of
// them match.
std::string LongSelectorLists() {
    std::string rule;
    for (int i = 0; i < 200; ++i) rule += (i ? ",.c" : ".c") + std::to_string(i) + " span";
    rule += "{color:#123456;margin:1px}\n";
    std::string sheet = "<style>";
    FillTo(sheet, rule, kPageBytes / 2);
    sheet += "</style>";
    std::string body;
    FillTo(body, "<p class=\"c1 c7 c99\"><span>item</span></p>", kPageBytes / 2);
    return Page(body, std::string(), sheet);
}

// A box a million pixels up and to the left, padded back into view, with a
// tiled background image behind text: painting must tile what is visible,
// not the box.
std::string HugeNegativeMargin() {
    std::string body = "<div style=\"background:url(/t.gif) repeat;margin:-1000000px 0 0 -1000000px;"
                       "padding:1000000px 0 0 1000000px\">";
    FillTo(body, "<p>an ordinary line of text in the box</p>", kPageBytes);
    return Page(body + "</div>");
}

// A page served over http whose scripts name local files that never end: a
// web page reaches no file: address, and no fetch of any scheme is unbounded.
std::string ScriptsFromEndlessFiles() {
    std::string body;
    FillTo(body, "<p>an ordinary line of text on a page</p>", 64 * 1024);
    const std::string scripts = "<script type=\"text/javascript\" src=\"file:///Z:/dev/zero\"></script>"
                                "<script type=\"text/javascript\" src=\"file:///Z:/dev/urandom\"></script>";
    return Page(body, std::string(), scripts);
}

// Each element inside the one before, all closed: nothing may recurse once
// per level.
std::string DeepNesting() {
    const size_t levels = kPageBytes / 11;
    std::string body;
    body.reserve(kPageBytes + 16);
    for (size_t i = 0; i < levels; ++i) body += "<div>";
    body += "deep";
    for (size_t i = 0; i < levels; ++i) body += "</div>";
    return Page(body);
}

struct AwkwardCase {
    const char* name;
    std::string (*page)();
};

const AwkwardCase kCases[] = {
    {"paragraph-closing siblings", ParagraphClosingSiblings},
    {"long selector lists", LongSelectorLists},
    {"huge negative margin with a background image", HugeNegativeMargin},
    {"scripts from local files that never end", ScriptsFromEndlessFiles},
    {"deep nesting", DeepNesting},
};

TEST(E2EAwkwardPages, EachIsShownAnswersMessagesAndClosesCleanly) {
    std::map<std::string, LoopbackRoute> routes;
    LoopbackRoute tile;
    tile.body.assign(reinterpret_cast<const char*>(kTileGif), sizeof(kTileGif));
    routes["/t.gif"] = tile;
    for (size_t row = 0; row < sizeof(kCases) / sizeof(kCases[0]); ++row) {
        LoopbackRoute page;
        page.body = kCases[row].page();
        routes["/awkward" + std::to_string(row) + ".html"] = page;
    }
    LoopbackServer server(routes, kServerLifetimeMs);
    ASSERT_TRUE(server.Started());

    for (size_t row = 0; row < sizeof(kCases) / sizeof(kCases[0]); ++row) {
        const std::string what = "row " + std::to_string(row) + " (" + kCases[row].name + ")";
        SCOPED_TRACE(what);
        const std::wstring address = server.Url(("/awkward" + std::to_string(row) + ".html").c_str());
        ProgramRun run(L"60");
        const HWND main = StartAndWaitForMainWindow(run, address, L"Awkward");
        EXPECT_NE(nullptr, main) << what << ": the page was not shown\n" << Describe(run.Trace());
        if (!main) continue;
        EXPECT_TRUE(run.Completed(address)) << what << "\n" << Describe(run.Trace());

        bool answering = true;
        for (int round = 0; round < kAnswerRounds && answering; ++round) {
            ::RedrawWindow(main, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
            DWORD_PTR result = 0;
            answering = ::SendMessageTimeoutW(main, WM_NULL, 0, 0, SMTO_NORMAL, kAnswerMs, &result) != 0;
            EXPECT_TRUE(answering) << what << ": no answer within " << kAnswerMs << " ms in round " << round
                                   << " (error " << ::GetLastError() << ")";
        }
        if (!answering) continue;  // the run's end kills the program
        CloseAndExpectCleanExit(run, main);
    }
}

}  // namespace
