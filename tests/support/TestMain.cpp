// Entry point of every test program: COM on the UI thread, message boxes
// recorded and answered at once, and the module lock count checked after
// every test so that a leaked COM object fails the test that leaked it.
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

bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs) {
    const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
    while (!done()) {
        if (::GetTickCount64() > deadline) return false;
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return true;
}

std::string Narrow(const wchar_t* text) {
    if (!text) return "(null)";
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n - 1 : 0, '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], n, nullptr, nullptr);
    return out;
}

ScopedImportHook::ScopedImportHook(const char* dll, const char* function, void* replacement) {
    auto* base = reinterpret_cast<BYTE*>(::GetModuleHandleW(nullptr));
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (!dir.VirtualAddress) return;
    for (auto* desc = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); desc->Name; ++desc) {
        if (_stricmp(reinterpret_cast<const char*>(base + desc->Name), dll) != 0) continue;
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + (desc->OriginalFirstThunk ? desc->OriginalFirstThunk : desc->FirstThunk));
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + desc->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) != 0) continue;
            void** slot = reinterpret_cast<void**>(&slots->u1.Function);
            DWORD old;
            if (!::VirtualProtect(slot, sizeof(void*), PAGE_READWRITE, &old)) return;
            m_original = *slot;
            *slot = replacement;
            ::VirtualProtect(slot, sizeof(void*), old, &old);
            m_slot = slot;
            return;
        }
    }
}

ScopedImportHook::~ScopedImportHook() {
    if (!m_slot) return;
    DWORD old;
    ::VirtualProtect(m_slot, sizeof(void*), PAGE_READWRITE, &old);
    *m_slot = m_original;
    ::VirtualProtect(m_slot, sizeof(void*), old, &old);
}

}  // namespace testing_support

int main(int argc, char** argv) {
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
