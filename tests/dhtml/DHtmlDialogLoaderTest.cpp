// The control library is loaded at the first creation of a view that
// succeeds and kept for the process; a load that fails is tried again at the
// next creation. A program of its own: no view may have been created before.
#include "DialogFixture.h"

using namespace dialog_fixture;
using testing_support::ScopedImportHook;

namespace {

ScopedImportHook* g_hook = nullptr;
int g_libraryLoads = 0;
bool g_libraryMissing = false;

HMODULE WINAPI CountingLoadLibrary(LPCWSTR name) {
    if (name && _wcsicmp(name, L"htmlview.dll") == 0) {
        ++g_libraryLoads;
        if (g_libraryMissing) {
            ::SetLastError(ERROR_MOD_NOT_FOUND);
            return nullptr;
        }
    }
    return reinterpret_cast<decltype(&::LoadLibraryW)>(g_hook->Original())(name);
}

}  // namespace

using LoaderTest = DialogTest;

TEST_F(LoaderTest, AMissingLibraryIsTriedAgainAtTheNextCreationAndThenKept) {
    RecordingDialog dialog;
    dialog.createView = false;
    ASSERT_TRUE(Open(dialog));
    ScopedImportHook hook("kernel32.dll", "LoadLibraryW", reinterpret_cast<void*>(&CountingLoadLibrary));
    ASSERT_TRUE(hook.Installed());
    g_hook = &hook;

    CHtmlViewHostWindow host;
    host.m_ownerDialog = &dialog;
    g_libraryMissing = true;
    IUnknown* object = DEADBEEF_PTR(IUnknown*);
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND), CreateHtmlViewControl(&dialog, &host, nullptr, &object));
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(host.m_hWnd, nullptr);
    EXPECT_TRUE(ThreadWindowsOfClass(L"DISPLAYCLASS").empty());
    EXPECT_EQ(g_libraryLoads, 1);

    g_libraryMissing = false;
    EXPECT_EQ(S_OK, CreateHtmlViewControl(&dialog, &host, nullptr, nullptr)) << "tried again";
    EXPECT_EQ(g_libraryLoads, 2);
    host.DestroyWindow();

    EXPECT_EQ(S_OK, CreateHtmlViewControl(&dialog, &host, nullptr, nullptr));
    EXPECT_EQ(g_libraryLoads, 2) << "the loaded library is kept";
    host.DestroyWindow();
    g_hook = nullptr;
}
