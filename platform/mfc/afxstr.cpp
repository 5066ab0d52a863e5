/*
 * Implements the owned wide string as a thin layer over one std::wstring member, m_data. Every
 * operation that can allocate runs its change through MutateOrThrowMemory, which turns
 * std::bad_alloc and std::length_error into the class library's CMemoryException* and, while the
 * test switch is on, throws before the change runs. Int indexes and counts are clamped or rejected
 * before they become size_t, and searches turn npos into -1. The free operators build on the
 * members: + copies and then appends, while == between two strings compares lengths and raw
 * characters.
 */
#include "afx.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <wchar.h>

namespace {
// Read at the start of every MutateOrThrowMemory call; while true, each guarded change throws
// before it runs.
volatile bool g_failAllocations = false;

bool IsSpace(wchar_t ch) { return iswspace(ch) != 0; }
}  // namespace

void AfxTestFailStringAllocations(bool fail) noexcept { g_failAllocations = fail; }

// Runs a mutation of m_data; an allocation failure becomes CMemoryException*.
template <class F>
void CString::MutateOrThrowMemory(F&& f) {
    // The injected failure comes before f runs, so m_data is left as it was.
    if (g_failAllocations) AfxThrowMemoryException();
    try {
        f();
    } catch (const std::bad_alloc&) {
        AfxThrowMemoryException();
    } catch (const std::length_error&) {
        AfxThrowMemoryException();
    }
}

CString::CString(const CString& other) { MutateOrThrowMemory([&] { m_data = other.m_data; }); }
// Moving allocates nothing, so it needs no guard and can be noexcept.
CString::CString(CString&& other) noexcept : m_data(std::move(other.m_data)) {}
CString::CString(const wchar_t* text) { if (text) MutateOrThrowMemory([&] { m_data = text; }); }
// Null text or a length of 0 or less gives the empty string; otherwise exactly length characters
// are copied, embedded NULs included, so text must hold that many.
CString::CString(const wchar_t* text, int length) {
    if (text && length > 0) MutateOrThrowMemory([&] { m_data.assign(text, static_cast<size_t>(length)); });
}
// A repeat of 0 or less gives the empty string; CString(L'x', 3) gives "xxx".
CString::CString(wchar_t ch, int repeat) {
    if (repeat > 0) MutateOrThrowMemory([&] { m_data.assign(static_cast<size_t>(repeat), ch); });
}
CString::CString(const char* text) {
    if (!text || !*text) return;
    // With a length of -1 and no output buffer, the call returns the size needed including the
    // terminator, so "abc" gives 4; 0 (failure) or 1 (only a terminator) leaves the string empty.
    int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (n <= 1) return;
    // The size excludes the terminator; the second call then writes n characters, the last being
    // the NUL in the slot std::wstring keeps after its characters.
    MutateOrThrowMemory([&] { m_data.resize(static_cast<size_t>(n - 1)); });
    MultiByteToWideChar(CP_ACP, 0, text, -1, &m_data[0], n);
}

CString& CString::operator=(const CString& other) {
    if (this != &other) MutateOrThrowMemory([&] { m_data = other.m_data; });
    return *this;
}
// Swapping hands this string's old text to other instead of emptying it.
CString& CString::operator=(CString&& other) noexcept { m_data.swap(other.m_data); return *this; }
CString& CString::operator=(const wchar_t* text) {
    if (!text) { m_data.clear(); return *this; }
    // The text is copied into a temporary first, so a pointer into this string's own buffer is
    // read in full before m_data changes.
    MutateOrThrowMemory([&] { m_data = std::wstring(text); });
    return *this;
}
CString& CString::operator=(wchar_t ch) { MutateOrThrowMemory([&] { m_data.assign(1, ch); }); return *this; }
CString& CString::operator+=(const CString& other) { MutateOrThrowMemory([&] { m_data += other.m_data; }); return *this; }
// A null pointer appends nothing; the temporary copy lets text point into this string's own
// buffer.
CString& CString::operator+=(const wchar_t* text) { if (text) MutateOrThrowMemory([&] { m_data += std::wstring(text); }); return *this; }
CString& CString::operator+=(wchar_t ch) { MutateOrThrowMemory([&] { m_data += ch; }); return *this; }

wchar_t CString::GetAt(int index) const {
    // Valid indexes run from 0 to GetLength() - 1, so on the empty string every index throws.
    if (index < 0 || index >= GetLength()) AfxThrowInvalidArgException();
    return m_data[static_cast<size_t>(index)];
}
void CString::SetAt(int index, wchar_t ch) {
    if (index < 0 || index >= GetLength()) AfxThrowInvalidArgException();
    m_data[static_cast<size_t>(index)] = ch;
}

wchar_t* CString::GetBuffer(int minLength) {
    // The buffer only grows: a minLength at or below the length returns the current characters
    // unchanged; new positions are filled with NULs.
    if (minLength > GetLength()) MutateOrThrowMemory([&] { m_data.reserve(static_cast<size_t>(minLength)); m_data.resize(static_cast<size_t>(minLength)); });
    return &m_data[0];
}
wchar_t* CString::GetBufferSetLength(int length) {
    // A negative length is treated as 0.
    MutateOrThrowMemory([&] { m_data.resize(static_cast<size_t>(std::max(length, 0))); });
    return &m_data[0];
}
void CString::ReleaseBuffer(int newLength) {
    // A negative length measures up to the first NUL within the current size: after GetBuffer(10)
    // and writing "hi" plus a NUL, ReleaseBuffer() gives length 2.
    if (newLength < 0) newLength = static_cast<int>(wcsnlen(m_data.c_str(), m_data.size()));
    // A length above the current size is capped, so ReleaseBuffer never grows the string.
    m_data.resize(std::min(static_cast<size_t>(newLength), m_data.size()));
}

// Null compares as the empty string; wcscmp stops at the first NUL, so embedded NULs end the
// comparison.
int CString::Compare(const wchar_t* text) const noexcept { return wcscmp(m_data.c_str(), text ? text : L""); }
int CString::CompareNoCase(const wchar_t* text) const noexcept { return _wcsicmp(m_data.c_str(), text ? text : L""); }

int CString::Find(wchar_t ch, int start) const noexcept {
    // The start must lie inside the string, so on the empty string every search returns -1.
    if (start < 0 || start >= GetLength()) return -1;
    size_t pos = m_data.find(ch, static_cast<size_t>(start));
    return pos == std::wstring::npos ? -1 : static_cast<int>(pos);
}
int CString::Find(const wchar_t* sub, int start) const noexcept {
    // Unlike the character search, start may equal the length, where only an empty sub matches:
    // "abc".Find(L"", 3) returns 3.
    if (!sub || start < 0 || start > GetLength()) return -1;
    size_t pos = m_data.find(sub, static_cast<size_t>(start));
    return pos == std::wstring::npos ? -1 : static_cast<int>(pos);
}
int CString::ReverseFind(wchar_t ch) const noexcept {
    size_t pos = m_data.rfind(ch);
    return pos == std::wstring::npos ? -1 : static_cast<int>(pos);
}
int CString::FindOneOf(const wchar_t* chars) const noexcept {
    if (!chars) return -1;
    size_t pos = m_data.find_first_of(chars);
    return pos == std::wstring::npos ? -1 : static_cast<int>(pos);
}

// A negative first counts from 0: on "abcd", Mid(-2) becomes Mid(-2, 4), then first 0 and count 4,
// giving "abcd".
CString CString::Mid(int first) const { return Mid(first, GetLength() - std::max(first, 0)); }
CString CString::Mid(int first, int count) const {
    first = std::max(first, 0);
    count = std::max(count, 0);
    if (first >= GetLength() || count == 0) return CString();
    // The count is clipped to what remains: "abcdef".Mid(4, 10) keeps 2 characters, "ef".
    count = std::min(count, GetLength() - first);
    return CString(m_data.c_str() + first, count);
}
CString CString::Left(int count) const { return Mid(0, count); }
CString CString::Right(int count) const {
    // The count is clamped to [0, length]: "abcdef".Right(2) is Mid(4, 2), "ef", and Right(9) is
    // the whole string.
    count = std::min(std::max(count, 0), GetLength());
    return Mid(GetLength() - count, count);
}

CString& CString::TrimLeft() {
    size_t i = 0;
    while (i < m_data.size() && IsSpace(m_data[i])) ++i;
    m_data.erase(0, i);
    return *this;
}
CString& CString::TrimLeft(wchar_t ch) {
    size_t i = 0;
    while (i < m_data.size() && m_data[i] == ch) ++i;
    m_data.erase(0, i);
    return *this;
}
CString& CString::TrimLeft(const wchar_t* chars) {
    if (!chars) return *this;
    size_t i = m_data.find_first_not_of(chars);
    // npos means every character is in the set, so the whole string goes; an empty set removes
    // nothing.
    m_data.erase(0, i == std::wstring::npos ? m_data.size() : i);
    return *this;
}
CString& CString::TrimRight() {
    size_t n = m_data.size();
    while (n > 0 && IsSpace(m_data[n - 1])) --n;
    m_data.resize(n);
    return *this;
}
CString& CString::TrimRight(wchar_t ch) {
    size_t n = m_data.size();
    while (n > 0 && m_data[n - 1] == ch) --n;
    m_data.resize(n);
    return *this;
}
CString& CString::TrimRight(const wchar_t* chars) {
    if (!chars) return *this;
    size_t i = m_data.find_last_not_of(chars);
    // For "ab--" trimmed of "-", the last kept index is 1, so the size becomes 2; npos empties the
    // string.
    m_data.resize(i == std::wstring::npos ? 0 : i + 1);
    return *this;
}
CString& CString::Trim() { return TrimRight().TrimLeft(); }
CString& CString::Trim(wchar_t ch) { return TrimRight(ch).TrimLeft(ch); }
CString& CString::Trim(const wchar_t* chars) { return TrimRight(chars).TrimLeft(chars); }

int CString::Replace(wchar_t oldCh, wchar_t newCh) {
    int count = 0;
    for (auto& c : m_data) if (c == oldCh) { c = newCh; ++count; }
    return count;
}
// An empty oldText returns 0 at once, because it would match at every position and the search
// would never advance.
int CString::Replace(const wchar_t* oldText, const wchar_t* newText) {
    if (!oldText || !*oldText) return 0;
    std::wstring from(oldText), to(newText ? newText : L"");
    int count = 0;
    std::wstring result;
    // The result is built apart from m_data, so a failure partway leaves the string unchanged.
    MutateOrThrowMemory([&] {
        size_t pos = 0, hit;
        while ((hit = m_data.find(from, pos)) != std::wstring::npos) {
            result.append(m_data, pos, hit - pos);
            result += to;
            // The search resumes after each match, so replaced text is never searched again: "aaa"
            // with "aa" to "b" gives "ba" and a count of 1.
            pos = hit + from.size();
            ++count;
        }
        result.append(m_data, pos, std::wstring::npos);
    });
    // With no match, m_data is left untouched.
    if (count) m_data.swap(result);
    return count;
}
int CString::Insert(int index, wchar_t ch) {
    // The index is clamped to [0, length], so Insert(99, ch) on "ab" appends and returns 3.
    index = std::min(std::max(index, 0), GetLength());
    MutateOrThrowMemory([&] { m_data.insert(static_cast<size_t>(index), 1, ch); });
    return GetLength();
}
int CString::Insert(int index, const wchar_t* text) {
    index = std::min(std::max(index, 0), GetLength());
    if (text) MutateOrThrowMemory([&] { m_data.insert(static_cast<size_t>(index), text); });
    return GetLength();
}
int CString::Delete(int index, int count) {
    if (index < 0) index = 0;
    // A count running past the end erases to the end: "abc".Delete(1, 10) leaves "a" and returns
    // 1; an index at or past the end changes nothing.
    if (index < GetLength() && count > 0) m_data.erase(static_cast<size_t>(index), static_cast<size_t>(count));
    return GetLength();
}
int CString::Remove(wchar_t ch) {
    // std::remove shifts the kept characters forward; the distance from its result to end() is the
    // number removed.
    auto end = std::remove(m_data.begin(), m_data.end(), ch);
    int removed = static_cast<int>(m_data.end() - end);
    m_data.erase(end, m_data.end());
    return removed;
}
CString& CString::MakeLower() {
    // The empty string is skipped because there is no first character to pass; embedded NULs are
    // converted along with the rest.
    if (!m_data.empty()) CharLowerBuffW(&m_data[0], static_cast<DWORD>(m_data.size()));
    return *this;
}
CString& CString::MakeUpper() {
    if (!m_data.empty()) CharUpperBuffW(&m_data[0], static_cast<DWORD>(m_data.size()));
    return *this;
}

void CString::FormatV(const wchar_t* format, va_list args) {
    if (!format) AfxThrowInvalidArgException();
    va_list probe;
    // Measuring consumes a va_list, so the length is taken from a copy and args stays unread for
    // the real pass.
    va_copy(probe, args);
    int length = _vscwprintf(format, probe);
    va_end(probe);
    if (length < 0) AfxThrowInvalidArgException();
    std::wstring result;
    // One extra slot for the terminator: Format(L"%d", 42) measures 2, writes into 3 slots and is
    // then cut back to 2.
    MutateOrThrowMemory([&] { result.resize(static_cast<size_t>(length) + 1); });
    _vsnwprintf(&result[0], static_cast<size_t>(length) + 1, format, args);
    result.resize(static_cast<size_t>(length));
    // The text is swapped in only after formatting, so an argument may point into this string's
    // own buffer and a failure leaves the old contents.
    m_data.swap(result);
}
void CString::Format(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}
void CString::AppendFormat(const wchar_t* format, ...) {
    // Formatting into a separate string lets the arguments refer to this string's own text.
    CString tail;
    va_list args;
    va_start(args, format);
    tail.FormatV(format, args);
    va_end(args);
    *this += tail;
}

BOOL CString::LoadString(UINT id) {
    // The string is emptied first, so every failure path returns with it empty.
    Empty();
    const wchar_t* text = nullptr;
    // With a length of 0, LoadStringW hands out a read-only pointer into the
    // resource itself; the entry need not be terminated.
    int length = ::LoadStringW(AfxGetResourceHandle(), id, reinterpret_cast<LPWSTR>(&text), 0);
    if (length <= 0 || !text) return FALSE;
    // The resource entry is copied by its reported length, not up to a terminator.
    MutateOrThrowMemory([&] { m_data.assign(text, static_cast<size_t>(length)); });
    return TRUE;
}

BSTR CString::AllocSysString() const {
    // The BSTR gets exactly the stored length, embedded NULs included.
    BSTR s = ::SysAllocStringLen(m_data.c_str(), static_cast<UINT>(m_data.size()));
    if (!s) AfxThrowMemoryException();
    return s;
}

CString operator+(const CString& a, const CString& b) { CString r(a); r += b; return r; }
CString operator+(const CString& a, const wchar_t* b) { CString r(a); r += b; return r; }
CString operator+(const wchar_t* a, const CString& b) { CString r(a); r += b; return r; }
CString operator+(const CString& a, wchar_t b) { CString r(a); r += b; return r; }
bool operator==(const CString& a, const CString& b) noexcept {
    // Lengths and raw characters are compared, so embedded NULs count here, unlike the wchar_t*
    // overloads, which go through Compare and stop at the first NUL.
    return a.GetLength() == b.GetLength() && wmemcmp(a.GetString(), b.GetString(), static_cast<size_t>(a.GetLength())) == 0;
}
bool operator==(const CString& a, const wchar_t* b) noexcept { return a.Compare(b) == 0; }
bool operator==(const wchar_t* a, const CString& b) noexcept { return b.Compare(a) == 0; }
bool operator!=(const CString& a, const CString& b) noexcept { return !(a == b); }
bool operator!=(const CString& a, const wchar_t* b) noexcept { return !(a == b); }
// Ordering follows wcscmp through the conversion of b to const wchar_t*.
bool operator<(const CString& a, const CString& b) noexcept { return a.Compare(b) < 0; }
