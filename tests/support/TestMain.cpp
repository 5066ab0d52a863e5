// Entry point of every test program: COM on the UI thread, message boxes
// recorded and answered at once, and the module lock count checked after
// every test so that a leaked COM object fails the test that leaked it.
#include "HtmlViewExports.h"
#include "TestSupport.h"

#include <cstring>

namespace testing_support {
namespace {
std::vector<RecordedMessageBox> g_boxes;
int g_answer = IDOK;

int RecordMessageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type) {
    g_boxes.push_back({owner, text ? text : L"", caption ? caption : L"", type});
    return g_answer;
}

class TestModule : public CAtlModule {};

class LockCountListener : public ::testing::EmptyTestEventListener {
    LONG m_start = 0;
    void OnTestStart(const ::testing::TestInfo&) override {
        g_boxes.clear();
        g_answer = IDOK;
        m_start = Module().GetLockCount();
    }
    void OnTestEnd(const ::testing::TestInfo& info) override {
        LONG now = Module().GetLockCount();
        if (now != m_start) {
            ADD_FAILURE_AT(info.file(), info.line())
                << "module lock count went from " << m_start << " to " << now << ": a COM object leaked";
        }
    }
};
}  // namespace

std::vector<RecordedMessageBox>& MessageBoxes() { return g_boxes; }
void SetMessageBoxAnswer(int answer) { g_answer = answer; }

CAtlModule& Module() {
    static TestModule module;
    return module;
}

}  // namespace testing_support

int main(int argc, char** argv) {
    testing_support::LoadHtmlViewTestCopy();
    ::testing::InitGoogleTest(&argc, argv);
    HRESULT hr = ::OleInitialize(nullptr);
    if (FAILED(hr)) {
        fprintf(stderr, "OleInitialize failed: 0x%08lx\n", static_cast<unsigned long>(hr));
        return 2;
    }
    testing_support::Module();
    AfxSetMessageBoxHandler(testing_support::RecordMessageBox);
    ::testing::UnitTest::GetInstance()->listeners().Append(new testing_support::LockCountListener);
    int result = RUN_ALL_TESTS();
    ::OleUninitialize();
    return result;
}
