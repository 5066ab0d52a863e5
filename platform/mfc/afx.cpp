/*
 * Implements the class library's core: runtime-class records with their kind-of test, the
 * message-box path with its replaceable handler, the resource module, the application name, and
 * the exception family's messages and throw helpers. AfxMessageBox and ReportError both end in
 * AfxShowMessageBox, which the installed handler can intercept. Exceptions are allocated with
 * nothrow new and thrown as pointers; when that allocation fails, a static CMemoryException that
 * Delete leaves alone is thrown instead. COleException::Process turns a caught exception into a
 * status code through the runtime classes.
 */
#include "afx.h"

#include "base/Owners.h"

#include <new>
#include <wchar.h>

// ---------------------------------------------------------------------------
// Runtime classes.
const CRuntimeClass CObject::classCObject = {"CObject", sizeof(CObject), nullptr};
const CRuntimeClass* CObject::GetRuntimeClass() const { return &classCObject; }

// Walks the base chain up to CObject, whose base is null. Example: CMemoryException,
// CSimpleException, CException, CObject. A null `base` never matches.
BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const noexcept {
    for (const CRuntimeClass* cls = this; cls; cls = cls->m_pBaseClass)
        if (cls == base) return TRUE;
    return FALSE;
}

// ---------------------------------------------------------------------------
// Message boxes and the resource module.
namespace {
// Null means the system MessageBoxW is used.
AfxMessageBoxHandler g_messageBoxHandler = nullptr;
// Null means the executable's own module is used.
HINSTANCE g_resourceHandle = nullptr;
// Heap copy owned here; while it is null, AfxGetAppName returns an empty caption.
CString* g_appName = nullptr;
}  // namespace

// Swaps in the new handler and returns the old one so the caller can restore it; no lock is taken.
AfxMessageBoxHandler AfxSetMessageBoxHandler(AfxMessageBoxHandler handler) noexcept {
    AfxMessageBoxHandler old = g_messageBoxHandler;
    g_messageBoxHandler = handler;
    return old;
}

int AfxShowMessageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type) {
    if (g_messageBoxHandler) return g_messageBoxHandler(owner, text, caption, type);
    return ::MessageBoxW(owner, text, caption, type);
}

// The box is owned by the thread's active window and captioned with the application name; the help
// id is not used.
int AfxMessageBox(const wchar_t* text, UINT type, UINT) {
    HWND owner = ::GetActiveWindow();
    return AfxShowMessageBox(owner, text, AfxGetAppName(), type);
}

// Loads the text from a string resource, then shows it as the text overload does.
int AfxMessageBox(UINT textId, UINT type, UINT helpId) {
    CString text;
    text.LoadString(textId);
    return AfxMessageBox(text, type, helpId);
}

// Setting null restores the fallback to the executable's module.
HINSTANCE AfxGetResourceHandle() noexcept { return g_resourceHandle ? g_resourceHandle : ::GetModuleHandleW(nullptr); }
void AfxSetResourceHandle(HINSTANCE module) noexcept { g_resourceHandle = module; }
HINSTANCE AfxGetInstanceHandle() noexcept { return ::GetModuleHandleW(nullptr); }
const wchar_t* AfxGetAppName() noexcept { return g_appName ? g_appName->GetString() : L""; }
// The copy is made before the old name is deleted, so passing the current name works, and a
// throwing allocation leaves the previous name in place.
void AfxSetAppName(const wchar_t* name) {
    CString* copy = new CString(name);
    delete g_appName;
    g_appName = copy;
}

// ---------------------------------------------------------------------------
// Exceptions.
IMPLEMENT_DYNAMIC(CException, CObject)
IMPLEMENT_DYNAMIC(CSimpleException, CException)
IMPLEMENT_DYNAMIC(CMemoryException, CSimpleException)
IMPLEMENT_DYNAMIC(CInvalidArgException, CSimpleException)
IMPLEMENT_DYNAMIC(CNotSupportedException, CSimpleException)
IMPLEMENT_DYNAMIC(CUserException, CSimpleException)
IMPLEMENT_DYNAMIC(COleException, CException)
IMPLEMENT_DYNAMIC(COleDispatchException, CException)

namespace {
// Copies text into the caller's buffer, cut to fit with its terminator.
BOOL CopyMessage(const wchar_t* message, LPWSTR text, UINT maxChars) {
    // lstrcpynW copies at most maxChars - 1 characters and always terminates: a 5-character buffer
    // receives the first 4 characters of the message.
    if (!message || !text || maxChars == 0) return FALSE;
    lstrcpynW(text, message, static_cast<int>(maxChars));
    return TRUE;
}
}  // namespace

// Has no message: clears the help context and the buffer, so callers see empty text with FALSE.
BOOL CException::GetErrorMessage(LPWSTR text, UINT maxChars, PUINT helpContext) const {
    if (helpContext) *helpContext = 0;
    if (text && maxChars) *text = 0;
    return FALSE;
}

// Uses the exception's own message first, up to 512 characters with the terminator, then the
// string resource messageId, then a fixed text. A CUserException has no message, so it reaches the
// later branches.
int CException::ReportError(UINT type, UINT messageId) const {
    wchar_t message[512];
    if (GetErrorMessage(message, 512, nullptr)) return AfxMessageBox(message, type);
    if (messageId) return AfxMessageBox(messageId, type);
    return AfxMessageBox(L"An unsupported operation was attempted.", type);
}

// m_bAutoDelete is TRUE by default. The static out-of-memory exception clears it, so Delete leaves
// that one alone.
void CException::Delete() noexcept {
    if (m_bAutoDelete) delete this;
}

BOOL CSimpleException::GetErrorMessage(LPWSTR text, UINT maxChars, PUINT helpContext) const {
    if (helpContext) *helpContext = 0;
    // A null message, as with CUserException, gives FALSE with empty text.
    if (!m_message) {
        if (text && maxChars) *text = 0;
        return FALSE;
    }
    return CopyMessage(m_message, text, maxChars);
}

BOOL COleException::GetErrorMessage(LPWSTR text, UINT maxChars, PUINT helpContext) const {
    if (helpContext) *helpContext = 0;
    // FALSE comes only from an unusable buffer; every other path writes a text and returns TRUE.
    if (!text || maxChars == 0) return FALSE;
    UniqueLocalMemory buffer;
    DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                               nullptr, static_cast<DWORD>(m_sc), 0, reinterpret_cast<LPWSTR>(buffer.Receive()), 0,
                               nullptr);
    wchar_t* system = static_cast<wchar_t*>(buffer.Get());
    if (n && system) {
        while (n && (system[n - 1] == L'\n' || system[n - 1] == L'\r')) system[--n] = 0;
        CopyMessage(system, text, maxChars);
        return TRUE;
    }
    // With no system text, the code is shown in hex: E_FAIL gives "OLE error 0x80004005".
    // _snwprintf does not terminate a text that fills the buffer, so the last character is set
    // explicitly.
    _snwprintf(text, maxChars, L"OLE error 0x%08X", static_cast<unsigned>(m_sc));
    text[maxChars - 1] = 0;
    return TRUE;
}

// A null exception, a CUserException or any class not listed here gives E_UNEXPECTED.
SCODE COleException::Process(const CException* e) noexcept {
    if (!e) return E_UNEXPECTED;
    if (e->IsKindOf(RUNTIME_CLASS(COleException))) return static_cast<const COleException*>(e)->m_sc;
    if (e->IsKindOf(RUNTIME_CLASS(CMemoryException))) return E_OUTOFMEMORY;
    if (e->IsKindOf(RUNTIME_CLASS(CNotSupportedException))) return E_NOTIMPL;
    if (e->IsKindOf(RUNTIME_CLASS(CInvalidArgException))) return E_INVALIDARG;
    return E_UNEXPECTED;
}

COleDispatchException::COleDispatchException(const wchar_t* description, UINT helpId, WORD code)
    : m_wCode(code), m_scError(0), m_strDescription(description), m_dwHelpContext(helpId) {}

// Unlike the other overrides, this one reports the stored help context even when there is no
// description.
BOOL COleDispatchException::GetErrorMessage(LPWSTR text, UINT maxChars, PUINT helpContext) const {
    if (helpContext) *helpContext = m_dwHelpContext;
    if (m_strDescription.IsEmpty()) {
        if (text && maxChars) *text = 0;
        return FALSE;
    }
    return CopyMessage(m_strDescription, text, maxChars);
}

// The static fallback is built on first need. Because m_bAutoDelete is cleared, it survives
// Delete(), so the same object can be thrown again.
void AfxThrowMemoryException() {
    CMemoryException* e = new (std::nothrow) CMemoryException();
    if (!e) {
        // The static one is never deleted by Delete().
        static struct StaticMemoryException : CMemoryException {
            StaticMemoryException() { m_bAutoDelete = FALSE; }
        } s_static;
        throw static_cast<CMemoryException*>(&s_static);
    }
    throw e;
}
namespace {
// Throws a new T; when there is no memory for it, CMemoryException* instead
// (a catch of CException* must never meet std::bad_alloc).
template <class T, class... Args>
[[noreturn]] void ThrowNew(Args... args) {
    // AfxThrowMemoryException does not return, so the throw below only ever sees a non-null
    // pointer.
    T* e = new (std::nothrow) T(args...);
    if (!e) AfxThrowMemoryException();
    throw e;
}
}  // namespace

void AfxThrowInvalidArgException() { ThrowNew<CInvalidArgException>(); }
void AfxThrowNotSupportedException() { ThrowNew<CNotSupportedException>(); }
void AfxThrowUserException() { ThrowNew<CUserException>(); }
void AfxThrowOleException(SCODE sc) { ThrowNew<COleException>(sc); }
void AfxThrowOleDispatchException(WORD code, const wchar_t* description, UINT helpId) {
    // The arguments are reordered to match the constructor's order: description, helpId, code.
    ThrowNew<COleDispatchException>(description, helpId, code);
}
