/*
 * Gives window tests a plain window of a private class and a text form of a rectangle, and puts a
 * recording double in place of the taskbar list. TaskbarDouble registers a class factory for
 * CLSID_TaskbarList when it is built. Each CreateInstance through it builds an Object that appends
 * every call to the owner's calls and answers with the owner's hrInitAnswer or tabAnswer. Objects
 * raise and lower the owner's liveReferences as they are built, AddRef'd and Released, so a test
 * can check that every reference was given back. The owner must outlive every object it serves,
 * because each object holds a reference to it.
 */
#include "WindowAttributesSupport.h"

namespace window_testing {

namespace {

const wchar_t kTestWindowClass[] = L"VelmoraWindowAttributesTestWindow";

ATOM RegisterTestClass() {
    // The static initializer registers the class once per process; a failed registration leaves
    // the atom zero and is never retried.
    static ATOM atom = [] {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = ::DefWindowProcW;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.lpszClassName = kTestWindowClass;
        wc.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        return ::RegisterClassW(&wc);
    }();
    return atom;
}

}  // namespace

// The class is registered first because CreateWindowExW needs it; m_window stays null if creation
// fails.
TestWindow::TestWindow(DWORD style, DWORD exStyle, int x, int y, int width, int height) {
    RegisterTestClass();
    m_window = ::CreateWindowExW(exStyle, kTestWindowClass, L"test window", style, x, y, width, height, nullptr,
                                 nullptr, ::GetModuleHandleW(nullptr), nullptr);
}

// For example, a rectangle of {1, 2, 3, 4} gives "(1,2)-(3,4)".
std::string Describe(const RECT& r) {
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + ")";
}

// ---------------------------------------------------------------------------
// TaskbarDouble

class TaskbarDouble::Object final : public ITaskbarList {
public:
    // Construction counts as the first reference, matching m_refs starting at 1.
    explicit Object(TaskbarDouble& owner) : m_owner(owner) { ++m_owner.liveReferences; }
    STDMETHOD(QueryInterface)(REFIID iid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (iid == IID_IUnknown || iid == IID_ITaskbarList) {
            *ppv = static_cast<ITaskbarList*>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override {
        ++m_owner.liveReferences;
        return ++m_refs;
    }
    STDMETHOD_(ULONG, Release)() override {
        --m_owner.liveReferences;
        const ULONG left = --m_refs;
        if (left == 0) delete this;
        return left;
    }
    STDMETHOD(HrInit)() override {
        m_owner.calls.push_back({"HrInit", nullptr});
        return m_owner.hrInitAnswer;
    }
    STDMETHOD(AddTab)(HWND window) override {
        m_owner.calls.push_back({"AddTab", window});
        return m_owner.tabAnswer;
    }
    STDMETHOD(DeleteTab)(HWND window) override {
        m_owner.calls.push_back({"DeleteTab", window});
        return m_owner.tabAnswer;
    }
    STDMETHOD(ActivateTab)(HWND window) override {
        // The call is still recorded after the failure is reported, so calls keeps the full order.
        ADD_FAILURE() << "unexpected ActivateTab";
        m_owner.calls.push_back({"ActivateTab", window});
        return E_NOTIMPL;
    }
    STDMETHOD(SetActiveAlt)(HWND window) override {
        ADD_FAILURE() << "unexpected SetActiveAlt";
        m_owner.calls.push_back({"SetActiveAlt", window});
        return E_NOTIMPL;
    }
private:
    TaskbarDouble& m_owner;
    ULONG m_refs = 1;
};

class TaskbarDouble::Factory final : public IClassFactory {
public:
    explicit Factory(TaskbarDouble& owner) : m_owner(owner) {}
    STDMETHOD(QueryInterface)(REFIID iid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *ppv = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++m_refs; }
    STDMETHOD_(ULONG, Release)() override {
        const ULONG left = --m_refs;
        if (left == 0) delete this;
        return left;
    }
    STDMETHOD(CreateInstance)(IUnknown* outer, REFIID iid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        ++m_owner.created;
        Object* object = new Object(m_owner);
        // A successful query takes its own reference, and the Release then drops the
        // construction's one, leaving the caller as the only holder. When iid is not supported,
        // that Release deletes the object.
        const HRESULT hr = object->QueryInterface(iid, ppv);
        object->Release();
        return hr;
    }
    STDMETHOD(LockServer)(BOOL) override { return S_OK; }
private:
    TaskbarDouble& m_owner;
    ULONG m_refs = 1;
};

TaskbarDouble::TaskbarDouble() {
    m_factory = new Factory(*this);
    // On failure the cookie is zeroed so the destructor revokes nothing; it still releases the
    // factory's own reference.
    if (FAILED(::CoRegisterClassObject(CLSID_TaskbarList, m_factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                       &m_cookie))) {
        m_cookie = 0;
    }
}

TaskbarDouble::~TaskbarDouble() {
    if (m_cookie) ::CoRevokeClassObject(m_cookie);
    m_factory->Release();
}

}  // namespace window_testing
