// Velmora platform layer: the core of the class library (runtime classes,
// the exception family, the owned string, message boxes, resource module).
//
// Exceptions are thrown as pointers to heap objects (`throw new ...` through
// the AfxThrow functions) and caught as `CException*`; the catch block ends
// one with Delete().
#pragma once

#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

class CException;
#include "afxstr.h"

// ---------------------------------------------------------------------------
// Runtime classes.
struct CRuntimeClass {
    const char* m_lpszClassName;
    int m_nObjectSize;
    const CRuntimeClass* m_pBaseClass;
    // True when this class is `base` or derives from it.
    BOOL IsDerivedFrom(const CRuntimeClass* base) const noexcept;
};

#define RUNTIME_CLASS(cls) (&cls::class##cls)

#define DECLARE_DYNAMIC(cls)                                   \
public:                                                        \
    static const CRuntimeClass class##cls;                     \
    const CRuntimeClass* GetRuntimeClass() const override;

#define IMPLEMENT_DYNAMIC(cls, base)                                                   \
    const CRuntimeClass cls::class##cls = {#cls, sizeof(cls), RUNTIME_CLASS(base)};    \
    const CRuntimeClass* cls::GetRuntimeClass() const { return RUNTIME_CLASS(cls); }

class CObject {
public:
    static const CRuntimeClass classCObject;
    virtual const CRuntimeClass* GetRuntimeClass() const;
    virtual ~CObject() = default;
    // Kind-of test that follows derivation.
    BOOL IsKindOf(const CRuntimeClass* cls) const noexcept { return GetRuntimeClass()->IsDerivedFrom(cls); }
protected:
    CObject() = default;
};

// ---------------------------------------------------------------------------
// Message boxes. In tests a handler records them and answers at once.
typedef int (*AfxMessageBoxHandler)(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type);
// Installs a handler for every message box of the class library and of the
// system code that goes through AfxMessageBox; returns the previous one.
AfxMessageBoxHandler AfxSetMessageBoxHandler(AfxMessageBoxHandler handler) noexcept;
int AfxMessageBox(const wchar_t* text, UINT type = MB_OK, UINT helpId = 0);
int AfxMessageBox(UINT textId, UINT type = MB_OK, UINT helpId = 0);
// A message box with owner and caption, through the same handler.
int AfxShowMessageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type);

// The module whose resources (strings, HTML pages) the program reads.
HINSTANCE AfxGetResourceHandle() noexcept;
void AfxSetResourceHandle(HINSTANCE module) noexcept;
HINSTANCE AfxGetInstanceHandle() noexcept;
// The caption of message boxes without one (the application's title).
const wchar_t* AfxGetAppName() noexcept;
void AfxSetAppName(const wchar_t* name);

// ---------------------------------------------------------------------------
// The exception family.
class CException : public CObject {
    DECLARE_DYNAMIC(CException)
public:
    explicit CException(BOOL autoDelete = TRUE) noexcept : m_bAutoDelete(autoDelete) {}
    // Fills `text` (at most `maxChars` characters with the terminator) with the
    // exception's message; FALSE when it has none. helpContext may be null.
    virtual BOOL GetErrorMessage(LPWSTR text, UINT maxChars, PUINT helpContext = nullptr) const;
    // Shows the exception's standard message box: its message, else the
    // string resource messageId, else a generic text.
    virtual int ReportError(UINT type = MB_OK, UINT messageId = 0) const;
    // Ends a caught exception (deletes it when it lives on the heap).
    void Delete() noexcept;
protected:
    BOOL m_bAutoDelete;
};

class CSimpleException : public CException {
    DECLARE_DYNAMIC(CSimpleException)
public:
    explicit CSimpleException(const wchar_t* message = nullptr) noexcept : m_message(message) {}
    BOOL GetErrorMessage(LPWSTR text, UINT maxChars, PUINT helpContext = nullptr) const override;
private:
    const wchar_t* m_message;
};

class CMemoryException : public CSimpleException {
    DECLARE_DYNAMIC(CMemoryException)
public:
    CMemoryException() noexcept : CSimpleException(L"Out of memory.") {}
};

class CInvalidArgException : public CSimpleException {
    DECLARE_DYNAMIC(CInvalidArgException)
public:
    CInvalidArgException() noexcept : CSimpleException(L"Invalid argument.") {}
};

class CNotSupportedException : public CSimpleException {
    DECLARE_DYNAMIC(CNotSupportedException)
public:
    CNotSupportedException() noexcept : CSimpleException(L"An unsupported operation was attempted.") {}
};

// Thrown to end an operation silently: it carries no message.
class CUserException : public CSimpleException {
    DECLARE_DYNAMIC(CUserException)
public:
    CUserException() noexcept : CSimpleException(nullptr) {}
};

// A failed status code.
class COleException : public CException {
    DECLARE_DYNAMIC(COleException)
public:
    explicit COleException(SCODE sc = E_FAIL) noexcept : m_sc(sc) {}
    // The system's message text for the code, else "OLE error 0x%08X".
    BOOL GetErrorMessage(LPWSTR text, UINT maxChars, PUINT helpContext = nullptr) const override;
    static SCODE Process(const CException* e) noexcept;
    SCODE m_sc;
};

// A refusal with a code word and a description (no COleException).
class COleDispatchException : public CException {
    DECLARE_DYNAMIC(COleDispatchException)
public:
    COleDispatchException(const wchar_t* description, UINT helpId, WORD code);
    // The description; FALSE when it is empty.
    BOOL GetErrorMessage(LPWSTR text, UINT maxChars, PUINT helpContext = nullptr) const override;
    WORD m_wCode;
    SCODE m_scError;
    CString m_strDescription;
    DWORD m_dwHelpContext;
};

[[noreturn]] void AfxThrowMemoryException();
[[noreturn]] void AfxThrowInvalidArgException();
[[noreturn]] void AfxThrowNotSupportedException();
[[noreturn]] void AfxThrowUserException();
[[noreturn]] void AfxThrowOleException(SCODE sc);
[[noreturn]] void AfxThrowOleDispatchException(WORD code, const wchar_t* description, UINT helpId = 0);
