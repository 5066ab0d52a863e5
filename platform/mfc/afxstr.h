// Velmora platform layer: the owned UTF-16 string of the class library.
//
// CString owns its characters. Every operation that can grow the string
// throws CMemoryException* (the class library's convention: exceptions are
// thrown as pointers and ended with Delete()) when memory runs out.
// Formatting follows the platform's wide-format rules: %s is a wide string,
// %S a narrow one, %p a pointer in upper-case hexadecimal.
#pragma once

#include <windows.h>
#include <stdarg.h>
#include <string>

class CString {
public:
    CString() = default;
    CString(const CString& other);
    CString(CString&& other) noexcept;
    CString(const wchar_t* text);                 // NULL gives the empty string
    CString(const wchar_t* text, int length);     // exactly length characters
    CString(wchar_t ch, int repeat = 1);
    explicit CString(const char* text);           // converted from the system code page
    ~CString() = default;

    CString& operator=(const CString& other);
    CString& operator=(CString&& other) noexcept;
    CString& operator=(const wchar_t* text);
    CString& operator=(wchar_t ch);
    CString& operator+=(const CString& other);
    CString& operator+=(const wchar_t* text);
    CString& operator+=(wchar_t ch);

    int GetLength() const noexcept { return static_cast<int>(m_data.size()); }
    bool IsEmpty() const noexcept { return m_data.empty(); }
    void Empty() noexcept { m_data.clear(); }
    operator const wchar_t*() const noexcept { return m_data.c_str(); }
    const wchar_t* GetString() const noexcept { return m_data.c_str(); }
    // An index outside the string throws CInvalidArgException*, like every
    // other failure of the class library (never a standard-library exception).
    wchar_t GetAt(int index) const;
    wchar_t operator[](int index) const { return GetAt(index); }
    void SetAt(int index, wchar_t ch);

    // Direct access to a buffer of at least minLength characters (plus a
    // terminator); ReleaseBuffer(-1) takes the length up to the first NUL.
    wchar_t* GetBuffer(int minLength = 0);
    wchar_t* GetBufferSetLength(int length);
    void ReleaseBuffer(int newLength = -1);

    int Compare(const wchar_t* text) const noexcept;
    int CompareNoCase(const wchar_t* text) const noexcept;

    // Searches return the zero-based index, or -1.
    int Find(wchar_t ch, int start = 0) const noexcept;
    int Find(const wchar_t* sub, int start = 0) const noexcept;
    int ReverseFind(wchar_t ch) const noexcept;
    int FindOneOf(const wchar_t* chars) const noexcept;

    CString Mid(int first) const;
    CString Mid(int first, int count) const;
    CString Left(int count) const;
    CString Right(int count) const;

    CString& Trim();
    CString& Trim(wchar_t ch);
    CString& Trim(const wchar_t* chars);
    CString& TrimLeft();
    CString& TrimLeft(wchar_t ch);
    CString& TrimLeft(const wchar_t* chars);
    CString& TrimRight();
    CString& TrimRight(wchar_t ch);
    CString& TrimRight(const wchar_t* chars);

    int Replace(wchar_t oldCh, wchar_t newCh);
    int Replace(const wchar_t* oldText, const wchar_t* newText);
    int Insert(int index, wchar_t ch);
    int Insert(int index, const wchar_t* text);
    int Delete(int index, int count = 1);
    int Remove(wchar_t ch);
    CString& MakeLower();
    CString& MakeUpper();

    void Format(const wchar_t* format, ...);
    void FormatV(const wchar_t* format, va_list args);
    void AppendFormat(const wchar_t* format, ...);

    // Loads a string-table entry from the class library's resource module.
    // Returns FALSE (and leaves the string empty) when there is none.
    BOOL LoadString(UINT id);

    // A new BSTR that the caller owns; throws CMemoryException* on failure.
    BSTR AllocSysString() const;

private:
    template <class F> void MutateOrThrowMemory(F&& f);
    std::wstring m_data;
};

CString operator+(const CString& a, const CString& b);
CString operator+(const CString& a, const wchar_t* b);
CString operator+(const wchar_t* a, const CString& b);
CString operator+(const CString& a, wchar_t b);
bool operator==(const CString& a, const CString& b) noexcept;
bool operator==(const CString& a, const wchar_t* b) noexcept;
bool operator==(const wchar_t* a, const CString& b) noexcept;
bool operator!=(const CString& a, const CString& b) noexcept;
bool operator!=(const CString& a, const wchar_t* b) noexcept;
bool operator<(const CString& a, const CString& b) noexcept;

// Test support: while set, every growth of a CString throws
// CMemoryException*, as a real allocation failure would.
void AfxTestFailStringAllocations(bool fail) noexcept;
