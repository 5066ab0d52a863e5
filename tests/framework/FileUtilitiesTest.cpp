// The file and process utilities on real files: every test works in a fresh
// folder of its own, which also stands as the system's temporary folder
// while the test runs (TMP and TEMP point to it), so that every file the
// helpers make can be seen and nothing else can get in the way.
#include "TestSupport.h"

#include "framework/FileUtilities.h"

#include <shellapi.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using testing_support::Narrow;
using testing_support::ScopedImportHook;


// --- plain file helpers of the tests (never the code under test) -----------

void RemoveTree(const std::wstring& path) {
    // Removes the tree depth-first, since RemoveDirectoryW fails on a folder that still has
    // content. Attributes are cleared before each delete, because read-only files refuse deletion.
    // Errors are ignored so that TearDown always runs to the end.
    WIN32_FIND_DATAW found;
    HANDLE search = ::FindFirstFileW((path + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = found.cFileName;
            // The search also returns the folder's own "." and ".." entries. Following them would
            // recurse upward or loop forever.
            if (name == L"." || name == L"..") continue;
            std::wstring child = path + L"\\" + name;
            ::SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) RemoveTree(child);
            else ::DeleteFileW(child.c_str());
        } while (::FindNextFileW(search, &found));
        ::FindClose(search);
    }
    ::RemoveDirectoryW(path.c_str());
}

// Every file and folder below `path`, relative to it, folders ending in "\".
std::set<std::wstring> Listing(const std::wstring& path, const std::wstring& prefix = L"") {
    std::set<std::wstring> out;
    WIN32_FIND_DATAW found;
    HANDLE search = ::FindFirstFileW((path + L"\\*").c_str(), &found);
    // A missing or unreadable folder lists as empty.
    if (search == INVALID_HANDLE_VALUE) return out;
    do {
        std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            out.insert(prefix + name + L"\\");
            // Recursion carries the prefix, so "sub\d\e.txt" appears next to "sub\" and "sub\d\".
            // The std::set sorts the entries so that two listings compare with ==.
            for (const auto& inner : Listing(path + L"\\" + name, prefix + name + L"\\")) out.insert(inner);
        } else {
            out.insert(prefix + name);
        }
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    return out;
}

bool WriteFileBytes(const std::wstring& path, const std::string& bytes) {
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    // WriteFile is skipped for empty content, leaving written at 0, which equals the size 0. So an
    // empty file counts as written.
    BOOL ok = bytes.empty() || ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    ::CloseHandle(file);
    // A short write counts as a failure.
    return ok && written == bytes.size();
}

// The whole content of a file; "<missing>" when it cannot be opened.
std::string ReadFileBytes(const std::wstring& path) {
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "<missing>";
    std::string out;
    // The loop stops on a read error or on a zero-byte read at end of file. A read error therefore
    // returns whatever was read so far, without a marker.
    char chunk[65536];
    DWORD read = 0;
    while (::ReadFile(file, chunk, sizeof(chunk), &read, nullptr) && read > 0) out.append(chunk, read);
    ::CloseHandle(file);
    return out;
}

bool Exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Bytes that differ from position to position, so that a shifted or
// repeated chunk shows.
std::string Pattern(size_t size, unsigned seed = 1) {
    std::string out(size, '\0');
    // The seed is mixed once so that neighbouring seeds start far apart. Each byte then takes bits
    // 16 to 23 of the next step of a linear congruential sequence. A size of 0 returns an empty
    // string.
    unsigned v = seed * 2654435761u + 12345u;
    for (size_t k = 0; k < size; ++k) {
        v = v * 1103515245u + 12345u;
        out[k] = static_cast<char>(v >> 16);
    }
    return out;
}

std::string StreamContent(IStream* stream) {
    std::string out;
    LARGE_INTEGER start = {};
    // Seeks to the start first, because streams left at their end by writes or earlier reads would
    // otherwise read nothing.
    if (FAILED(stream->Seek(start, STREAM_SEEK_SET, nullptr))) return "<seek failed>";
    char chunk[4096];
    while (true) {
        ULONG read = 0;
        if (FAILED(stream->Read(chunk, sizeof(chunk), &read))) return "<read failed>";
        out.append(chunk, read);
        // Only a zero-byte read ends the loop; a short but non-zero read keeps reading.
        if (read == 0) return out;
    }
}

CComPtr<IStream> MemoryStream(const std::string& bytes) {
    CComPtr<IStream> stream;
    // A null handle lets the stream allocate its own growable block and free it on the final
    // release. The write leaves the position at the end, so readers must seek first.
    EXPECT_EQ(S_OK, ::CreateStreamOnHGlobal(nullptr, TRUE, &stream));
    ULONG written = 0;
    // For empty bytes nothing is written, and the stream stays empty at position 0.
    if (!bytes.empty()) stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
    return stream;
}

// A stream over a memory stream that counts its reads and can be told to
// fail its n-th read or its seek.
class CountingStream : public IStream {
public:
    explicit CountingStream(const std::string& bytes) : m_inner(MemoryStream(bytes)) {}
    // Counts every Read call, including the one made to fail.
    int reads = 0;
    int failReadAt = 0;  // 1-based; 0: never
    // The result returned by the failing read; tests expect exactly this value back from the code
    // under test.
    HRESULT failWith = STG_E_READFAULT;
    // Makes every Seek fail before the inner stream is touched.
    bool failSeek = false;

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IStream && iid != IID_ISequentialStream) return E_NOINTERFACE;
        *out = static_cast<IStream*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    // Release never deletes the object. Tests check that m_refs is back at 1 to see that the code
    // under test released every reference it took.
    STDMETHODIMP_(ULONG) Release() override { return --m_refs; }  // lives on the test's stack
    STDMETHODIMP Read(void* buffer, ULONG size, ULONG* read) override {
        ++reads;
        // Only the read whose 1-based count equals failReadAt fails; later reads pass through
        // again. With failReadAt at 0 the count, which starts at 1, never matches.
        if (reads == failReadAt) return failWith;
        return m_inner->Read(buffer, size, read);
    }
    STDMETHODIMP Write(const void* buffer, ULONG size, ULONG* written) override {
        return m_inner->Write(buffer, size, written);
    }
    STDMETHODIMP Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override {
        if (failSeek) return STG_E_INVALIDFUNCTION;
        return m_inner->Seek(move, origin, position);
    }
    STDMETHODIMP SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
    STDMETHODIMP CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    STDMETHODIMP Commit(DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP Revert() override { return E_NOTIMPL; }
    STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP Clone(IStream**) override { return E_NOTIMPL; }

    // Starts at 1 for the test's own hold. It is public so that tests can check it after a call.
    ULONG m_refs = 1;

private:
    CComPtr<IStream> m_inner;
};

// --- the fixture: a folder of the test's own, also the temporary folder ------

class FileUtilities : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t base[MAX_PATH + 1] = {};
        ASSERT_GT(::GetTempPathW(MAX_PATH, base), 0u);
        // The name joins the process id with a tick count plus k, trying up to 100 names.
        // CreateDirectoryW fails on an existing name, so the first folder it makes is new and
        // belongs to this test.
        for (int k = 0; k < 100 && m_folder.empty(); ++k) {
            std::wstring candidate = std::wstring(base) + L"vmfu" + std::to_wstring(::GetCurrentProcessId()) + L"_" +
                                     std::to_wstring(::GetTickCount() + k);
            if (::CreateDirectoryW(candidate.c_str(), nullptr)) m_folder = candidate;
        }
        ASSERT_FALSE(m_folder.empty());
        // GetTempPathW consults TMP and TEMP, so both point to the folder. Each old value is kept
        // with a flag saying whether it was set. A value that is missing or does not fit the
        // buffer counts as unset, and TearDown then removes the variable.
        for (const wchar_t* name : {L"TMP", L"TEMP"}) {
            wchar_t old[MAX_PATH + 1] = {};
            DWORD length = ::GetEnvironmentVariableW(name, old, MAX_PATH);
            m_saved.push_back({name, length > 0 && length < MAX_PATH, old});
            ::SetEnvironmentVariableW(name, m_folder.c_str());
        }
        wchar_t now[MAX_PATH + 1] = {};
        // Confirms that the system's temporary path is now this folder with a trailing backslash.
        // Without this, the tests below would look in the wrong place.
        ASSERT_EQ(m_folder + L"\\", std::wstring(now, ::GetTempPathW(MAX_PATH, now))) << "the test's temporary folder";
    }
    void TearDown() override {
        // The variables are restored before the folder is removed.
        for (const auto& s : m_saved) ::SetEnvironmentVariableW(s.name, s.had ? s.value.c_str() : nullptr);
        if (!m_folder.empty()) RemoveTree(m_folder);
    }
    std::wstring In(const std::wstring& name) const { return m_folder + L"\\" + name; }
    // The helper program is looked for next to the test executable.
    std::wstring HelperPath() const {
        wchar_t path[MAX_PATH] = {};
        ::GetModuleFileNameW(nullptr, path, MAX_PATH);
        std::wstring directory = path;
        return directory.substr(0, directory.rfind(L'\\')) + L"\\FileUtilitiesHelper.exe";
    }

    std::wstring m_folder;
    struct Saved {
        const wchar_t* name;
        bool had;
        std::wstring value;
    };
    std::vector<Saved> m_saved;
};

// --- temporary folder and module paths --------------------------------------

DWORD g_tempPathResult = 0, g_tempPathError = 0;
DWORD WINAPI FakeGetTempPathW(DWORD, LPWSTR buffer) {
    // Returns the configured length and last error without writing a path. The empty string keeps
    // earlier text in the buffer from being read as a path.
    if (buffer) buffer[0] = L'\0';
    ::SetLastError(g_tempPathError);
    return g_tempPathResult;
}

TEST_F(FileUtilities, TempDirectoryIsTheSystemsFolderWithItsBackslash) {
    CString directory = L"stale";
    ASSERT_EQ(S_OK, GetTempDirectory(directory));
    EXPECT_EQ(m_folder + L"\\", std::wstring(directory.GetString()));

    struct Row {
        DWORD result, error;
        HRESULT expected;
    };
    const Row rows[] = {
        {0, ERROR_PATH_NOT_FOUND, HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)},
        {0, 0, E_FAIL},          // a failure that left no error is still a failure
        {MAX_PATH + 40, 0, E_FAIL},  // the folder did not fit
    };
    // The hook is installed anew for each row and removed at the end of the iteration. directory
    // is reset to "stale" so that clearing it on failure can be seen.
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        ScopedImportHook hook("kernel32.dll", "GetTempPathW", reinterpret_cast<void*>(FakeGetTempPathW));
        ASSERT_TRUE(hook.Installed());
        g_tempPathResult = rows[i].result;
        g_tempPathError = rows[i].error;
        directory = L"stale";
        EXPECT_EQ(rows[i].expected, GetTempDirectory(directory)) << "row " << i;
        EXPECT_TRUE(directory.IsEmpty()) << "row " << i;
    }
}

// A module path that does not fit a first buffer: the fake reports a cut
// path until the buffer holds `g_longPath`.
std::wstring g_longPath;
int g_moduleNameCalls = 0;
bool g_moduleNameCutWithoutError = false;
DWORD g_moduleNameFailError = 0;
bool g_moduleNameFail = false;
// Behaves like GetModuleFileNameW on a long path. When the buffer is not larger than the path, it
// copies size-1 characters, ends them with NUL and returns size, which signals a cut. Only a
// larger buffer gets the whole path and its length. For example, the 616-character path with a
// 260-character buffer returns 260 with 259 characters copied.
DWORD WINAPI FakeGetModuleFileNameW(HMODULE, LPWSTR buffer, DWORD size) {
    ++g_moduleNameCalls;
    if (g_moduleNameFail) {
        ::SetLastError(g_moduleNameFailError);
        return 0;
    }
    DWORD needed = static_cast<DWORD>(g_longPath.size());
    // A size equal to the length also counts as cut, because the NUL would not fit.
    if (size <= needed) {
        wmemcpy(buffer, g_longPath.c_str(), size - 1);
        buffer[size - 1] = L'\0';
        ::SetLastError(g_moduleNameCutWithoutError ? ERROR_SUCCESS : ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    wmemcpy(buffer, g_longPath.c_str(), needed + 1);
    return needed;
}

TEST_F(FileUtilities, ModulePathAndFolderOfTheProgramAndOfALibrary) {
    struct Row {
        const char* what;
        HMODULE module;
    };
    // Both the program (null handle) and a loaded library are checked against the system's own
    // answer.
    const Row rows[] = {{"program", nullptr}, {"kernel32", ::GetModuleHandleW(L"kernel32.dll")}};
    for (size_t i = 0; i < 2; ++i) {
        wchar_t expected[MAX_PATH] = {};
        ASSERT_GT(::GetModuleFileNameW(rows[i].module, expected, MAX_PATH), 0u) << "row " << i;
        CString path = L"stale", directory = L"stale";
        ASSERT_EQ(S_OK, GetModulePath(rows[i].module, path)) << "row " << i << " (" << rows[i].what << ")";
        EXPECT_STREQ(expected, path.GetString()) << "row " << i;
        ASSERT_EQ(S_OK, GetModuleDirectory(rows[i].module, directory)) << "row " << i;
        // The folder must be the path cut at its last backslash. With a backslash added it is a
        // prefix of the full path, and nothing after that prefix holds another backslash.
        EXPECT_NE(L'\\', directory.GetAt(directory.GetLength() - 1)) << "row " << i << ": no trailing backslash";
        std::wstring rebuilt = std::wstring(directory.GetString()) + L"\\";
        EXPECT_EQ(0, wcsncmp(expected, rebuilt.c_str(), rebuilt.size())) << "row " << i;
        EXPECT_EQ(nullptr, wcschr(expected + rebuilt.size(), L'\\')) << "row " << i << ": cut at the last backslash";
    }

    // A handle that is no module: the system's error, the strings empty.
    CString path = L"stale", directory = L"stale";
    HMODULE bogus = reinterpret_cast<HMODULE>(static_cast<uintptr_t>(0x12340000));
    // Both outputs start as "stale", so clearing them on failure can be seen.
    EXPECT_TRUE(FAILED(GetModulePath(bogus, path)));
    EXPECT_TRUE(path.IsEmpty());
    EXPECT_TRUE(FAILED(GetModuleDirectory(bogus, directory)));
    EXPECT_TRUE(directory.IsEmpty());
}

TEST_F(FileUtilities, ModulePathGrowsItsBufferUntilThePathFits) {
    // The path is 3+300+1+300+12 = 616 characters, well past MAX_PATH.
    g_longPath = L"C:\\" + std::wstring(300, L'a') + L"\\" + std::wstring(300, L'b') + L"\\program.exe";
    struct Row {
        bool cutWithoutError;  // older systems cut without ERROR_INSUFFICIENT_BUFFER
        bool fail;
        DWORD error;
        HRESULT expected;
        int calls;
    };
    // Rows cover four cases. A cut with ERROR_INSUFFICIENT_BUFFER and a cut with no error both
    // take three calls before the path fits. A failure with no error becomes E_HANDLE, and a
    // failure with an error becomes its HRESULT, each after one call with no retry.
    const Row rows[] = {
        {false, false, 0, S_OK, 3},
        {true, false, 0, S_OK, 3},
        {false, true, 0, E_HANDLE, 1},
        {false, true, ERROR_MOD_NOT_FOUND, HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND), 1},
    };
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        ScopedImportHook hook("kernel32.dll", "GetModuleFileNameW", reinterpret_cast<void*>(FakeGetModuleFileNameW));
        ASSERT_TRUE(hook.Installed());
        g_moduleNameCalls = 0;
        g_moduleNameCutWithoutError = rows[i].cutWithoutError;
        g_moduleNameFail = rows[i].fail;
        g_moduleNameFailError = rows[i].error;
        CString path = L"stale";
        EXPECT_EQ(rows[i].expected, GetModulePath(nullptr, path)) << "row " << i;
        EXPECT_EQ(rows[i].calls, g_moduleNameCalls) << "row " << i;
        // On failure the path must be empty, not left as "stale".
        EXPECT_EQ(rows[i].expected == S_OK ? g_longPath : std::wstring(), std::wstring(path.GetString())) << "row " << i;
        CString directory;
        if (rows[i].expected == S_OK) {
            EXPECT_EQ(S_OK, GetModuleDirectory(nullptr, directory)) << "row " << i;
            EXPECT_EQ(g_longPath.substr(0, g_longPath.rfind(L'\\')), std::wstring(directory.GetString())) << "row " << i;
        }
    }
}

// --- temporary names ----------------------------------------------------------

int g_attributeCalls = 0;
// Reports every name as taken, since any result other than INVALID_FILE_ATTRIBUTES means a file
// exists. Counting calls shows how many candidates were tried.
DWORD WINAPI FakeEveryNameTaken(LPCWSTR) {
    ++g_attributeCalls;
    return FILE_ATTRIBUTE_NORMAL;
}

TEST_F(FileUtilities, TempNamesAreFreshNamesInTheTemporaryFolder) {
    std::set<std::wstring> seen;
    // Checks 200 names in a row: each must be distinct, made of at least three digits followed by
    // ".tmp", and not created on disk.
    for (int k = 0; k < 200; ++k) {
        CString path;
        ASSERT_EQ(S_OK, MakeTempFileName(path, nullptr, nullptr)) << "name " << k;
        std::wstring name = path.GetString();
        ASSERT_EQ(0u, name.find(m_folder + L"\\")) << Narrow(name);
        std::wstring file = name.substr(m_folder.size() + 1);
        ASSERT_GT(file.size(), 4u) << Narrow(name);
        EXPECT_EQ(L".tmp", file.substr(file.size() - 4)) << Narrow(name);
        std::wstring digits = file.substr(0, file.size() - 4);
        EXPECT_TRUE(std::all_of(digits.begin(), digits.end(), iswdigit)) << Narrow(name);
        EXPECT_GE(digits.size(), 3u) << Narrow(name);
        EXPECT_FALSE(Exists(name)) << "only a name is made";
        EXPECT_TRUE(seen.insert(name).second) << "name " << k << " came twice: " << Narrow(name);
    }
    // Only names were made, so the folder stays empty.
    EXPECT_TRUE(Listing(m_folder).empty());

    // Names given in part.
    struct Row {
        const wchar_t* namePart;
        const wchar_t* extension;
        const wchar_t* expectedFile;  // null: digits then the extension
    };
    // In these rows, a null name part gives digits followed by the extension, and a null extension
    // becomes ".tmp". An empty name part counts as none, and an empty extension leaves the name
    // bare.
    const Row rows[] = {
        {nullptr, L".log", nullptr}, {L"report", nullptr, L"report.tmp"}, {L"report", L".txt", L"report.txt"},
        {L"", L".txt", nullptr},     {L"with space", L"", L"with space"},
    };
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        CString path;
        ASSERT_EQ(S_OK, MakeTempFileName(path, rows[i].namePart, rows[i].extension)) << "row " << i;
        std::wstring file = std::wstring(path.GetString()).substr(m_folder.size() + 1);
        if (rows[i].expectedFile) {
            EXPECT_EQ(std::wstring(rows[i].expectedFile), file) << "row " << i;
        } else {
            std::wstring extension = rows[i].extension;
            ASSERT_GT(file.size(), extension.size()) << "row " << i;
            EXPECT_EQ(extension, file.substr(file.size() - extension.size())) << "row " << i;
            EXPECT_TRUE(iswdigit(file[0])) << "row " << i;
        }
    }
}

TEST_F(FileUtilities, TempNamesThatAreTakenEndWithAFailureInsteadOfLooping) {
    // A fixed name that a file holds: one look, no second try.
    ASSERT_TRUE(WriteFileBytes(In(L"taken.tmp"), "keep"));
    {
        CString path = L"stale";
        g_attributeCalls = 0;
        // With every name looking taken, a fixed name is looked at only once, since retrying would
        // produce the same name.
        ScopedImportHook counter("kernel32.dll", "GetFileAttributesW", reinterpret_cast<void*>(FakeEveryNameTaken));
        ASSERT_TRUE(counter.Installed());
        EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_EXISTS), MakeTempFileName(path, L"taken", nullptr));
        EXPECT_EQ(1, g_attributeCalls);
        EXPECT_TRUE(path.IsEmpty());
    }
    {
        CString path = L"stale";
        // Repeats the case with the real function, since taken.tmp exists on disk.
        EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_EXISTS), MakeTempFileName(path, L"taken", nullptr)) << "real files";
        EXPECT_TRUE(path.IsEmpty());
    }
    // Random names that are all taken: a bounded number of tries.
    {
        CString path = L"stale";
        g_attributeCalls = 0;
        // Random names are retried, but the search stops after kTempNameAttempts looks instead of
        // looping.
        ScopedImportHook taken("kernel32.dll", "GetFileAttributesW", reinterpret_cast<void*>(FakeEveryNameTaken));
        EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_EXISTS), MakeTempFileName(path, nullptr, nullptr));
        EXPECT_EQ(kTempNameAttempts, g_attributeCalls);
        EXPECT_TRUE(path.IsEmpty());
    }
    // The existing file is never touched.
    EXPECT_EQ("keep", ReadFileBytes(In(L"taken.tmp")));
}

TEST_F(FileUtilities, NamePartsAndExtensionsMayNotLeaveTheTemporaryFolder) {
    struct Row {
        const wchar_t* namePart;
        const wchar_t* extension;
    };
    const Row rows[] = {
        {L"..\\escape", nullptr}, {L"../escape", nullptr}, {L"sub\\name", nullptr}, {L"sub/name", nullptr},
        {L"..", nullptr},         {L"C:\\Windows\\x", nullptr}, {L"file:stream", nullptr}, {L"a..b", nullptr},
        {nullptr, L"\\..\\x"},    {nullptr, L".t/x"},        {nullptr, L".."},           {nullptr, L".a:b"},
        {L"ok", L"\\x"},
    };
    // Each row puts a separator, drive, parent reference, stream colon or double dot in the name
    // or extension. All three entry points must refuse it with E_INVALIDARG and clear the path.
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        CString path = L"stale";
        EXPECT_EQ(E_INVALIDARG, MakeTempFileName(path, rows[i].namePart, rows[i].extension)) << "row " << i;
        EXPECT_TRUE(path.IsEmpty()) << "row " << i;
        path = L"stale";
        EXPECT_EQ(E_INVALIDARG, CreateTempFile(path, nullptr, rows[i].namePart, rows[i].extension)) << "row " << i;
        EXPECT_TRUE(path.IsEmpty()) << "row " << i;
        CComPtr<IStream> stream = MemoryStream("data");
        EXPECT_EQ(E_INVALIDARG, SaveStreamToTempFile(path, stream, rows[i].namePart, rows[i].extension)) << "row " << i;
    }
    // Cutting at the last backslash gives the test folder's parent, where a "..\escape" name would
    // have landed.
    wchar_t parent[MAX_PATH] = {};
    wcscpy(parent, m_folder.c_str());
    *wcsrchr(parent, L'\\') = L'\0';
    EXPECT_FALSE(Exists(std::wstring(parent) + L"\\escape.tmp"));
    EXPECT_TRUE(Listing(m_folder).empty()) << "nothing was created";
}

// --- creating temporary files -------------------------------------------------

struct CreateRecord {
    std::wstring path;
    DWORD disposition;
};
std::vector<CreateRecord> g_creates;
int g_failCreates = 0;  // how many creations fail before the real call runs
DWORD g_createError = ERROR_FILE_EXISTS;
decltype(&::CreateFileW) g_realCreateFileW = nullptr;  // the hook's original
HANDLE WINAPI FakeCreateFileW(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                              DWORD disposition, DWORD flags, HANDLE templateFile) {
    // Every call is recorded, failing ones included, with its disposition, so each try can be
    // checked for CREATE_NEW. The first g_failCreates calls fail with g_createError and never
    // touch the disk.
    g_creates.push_back({path ? path : L"", disposition});
    if (static_cast<int>(g_creates.size()) <= g_failCreates) {
        ::SetLastError(g_createError);
        return INVALID_HANDLE_VALUE;
    }
    return g_realCreateFileW(path, access, share, security, disposition, flags, templateFile);
}

TEST_F(FileUtilities, TempFilesAreCreatedNewAndEmpty) {
    CString path;
    ASSERT_EQ(S_OK, CreateTempFile(path, nullptr, nullptr, nullptr));
    std::wstring file = path.GetString();
    EXPECT_EQ(0u, file.find(m_folder + L"\\"));
    // A new temporary file is empty, both when read back and by the size in its attributes.
    EXPECT_EQ("", ReadFileBytes(file));
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    ASSERT_TRUE(::GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ(0u, data.nFileSizeLow);

    // A fixed name that a file holds: refused, the file kept as it was.
    ASSERT_TRUE(WriteFileBytes(In(L"mine.dat"), "precious"));
    path = L"stale";
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_EXISTS), CreateTempFile(path, nullptr, L"mine", L".dat"));
    EXPECT_TRUE(path.IsEmpty());
    EXPECT_EQ("precious", ReadFileBytes(In(L"mine.dat")));
    CComPtr<IStream> stream = MemoryStream("intruder");
    // Saving a stream under a taken name also fails before writing, so the old content survives.
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_EXISTS), SaveStreamToTempFile(path, stream, L"mine", L".dat"));
    EXPECT_EQ("precious", ReadFileBytes(In(L"mine.dat")));
}

TEST_F(FileUtilities, TempFileCreationIsExclusiveAndRetriesTakenRandomNamesABoundedNumberOfTimes) {
    struct Row {
        int failCreates;
        DWORD error;
        const wchar_t* namePart;
        HRESULT expected;
        size_t calls;
    };
    const Row rows[] = {
        {0, ERROR_FILE_EXISTS, nullptr, S_OK, 1},
        {3, ERROR_FILE_EXISTS, nullptr, S_OK, 4},  // taken between the look and the creation
        {3, ERROR_ALREADY_EXISTS, nullptr, S_OK, 4},
        {1000, ERROR_FILE_EXISTS, nullptr, HRESULT_FROM_WIN32(ERROR_FILE_EXISTS), kTempNameAttempts},
        {1, ERROR_FILE_EXISTS, L"fixed", HRESULT_FROM_WIN32(ERROR_FILE_EXISTS), 1},  // one candidate only
        {1, ERROR_ACCESS_DENIED, nullptr, HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), 1},  // not worth a retry
    };
    // Rows cover several outcomes. A first try can succeed. Three taken creations, under either
    // already-exists error, are followed by success on a fourth fresh name. If every try fails,
    // the search stops at kTempNameAttempts. A fixed name has one candidate only, and an access
    // error is returned at once.
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        g_creates.clear();
        g_failCreates = rows[i].failCreates;
        g_createError = rows[i].error;
        CString path = L"stale";
        {
            ScopedImportHook hook("kernel32.dll", "CreateFileW", reinterpret_cast<void*>(FakeCreateFileW));
            ASSERT_TRUE(hook.Installed());
            // The original is read after installing the hook, so the fake calls the real
            // CreateFileW and not itself.
            g_realCreateFileW = reinterpret_cast<decltype(&::CreateFileW)>(hook.Original());
            EXPECT_EQ(rows[i].expected, CreateTempFile(path, nullptr, rows[i].namePart, nullptr)) << "row " << i;
        }
        // Checked after the hook is removed, so later file work in this loop is not recorded.
        ASSERT_EQ(rows[i].calls, g_creates.size()) << "row " << i;
        std::set<std::wstring> names;
        for (const auto& c : g_creates) {
            EXPECT_EQ(static_cast<DWORD>(CREATE_NEW), c.disposition) << "row " << i << ": never opens what exists";
            names.insert(c.path);
        }
        // Distinct paths across all tries show that a taken name is never tried twice.
        EXPECT_EQ(g_creates.size(), names.size()) << "row " << i << ": every try has a fresh name";
        if (rows[i].expected == S_OK) {
            EXPECT_EQ(g_creates.back().path, std::wstring(path.GetString())) << "row " << i;
            EXPECT_TRUE(Exists(path.GetString())) << "row " << i;
            ::DeleteFileW(path);
        } else {
            EXPECT_TRUE(path.IsEmpty()) << "row " << i;
        }
        // A file created on success is deleted above, so the folder must be empty after every row.
        EXPECT_TRUE(Listing(m_folder).empty()) << "row " << i;
    }
}

TEST_F(FileUtilities, TempFileFromASourceIsACopyOfIt) {
    const size_t sizes[] = {0, 5, 1024, 5000};
    for (size_t i = 0; i < sizeof(sizes) / sizeof(sizes[0]); ++i) {
        // Each size has its own byte pattern, so a copy from the wrong source would show.
        std::string content = Pattern(sizes[i], static_cast<unsigned>(i));
        std::wstring source = In(L"source" + std::to_wstring(i) + L".bin");
        ASSERT_TRUE(WriteFileBytes(source, content));
        CString path;
        ASSERT_EQ(S_OK, CreateTempFile(path, source.c_str(), nullptr, L".bin")) << "row " << i;
        EXPECT_NE(source, std::wstring(path.GetString())) << "row " << i;
        EXPECT_TRUE(ReadFileBytes(path.GetString()) == content) << "row " << i << ": size " << sizes[i];
    }
    CString path = L"stale";
    auto before = Listing(m_folder);
    // A missing source fails with the system's error and leaves no temporary file behind.
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), CreateTempFile(path, In(L"nothing.bin").c_str(), nullptr, nullptr));
    EXPECT_TRUE(path.IsEmpty());
    EXPECT_EQ(before, Listing(m_folder)) << "no file for a missing source";
}

// --- writing buffers and streams ----------------------------------------------

TEST_F(FileUtilities, WriteBufferToFileFollowsItsDispositionAndReplacesTheWholeContent) {
    struct Row {
        const char* before;  // null: no file
        const char* bytes;
        DWORD disposition;
        HRESULT expected;
        const char* after;   // null: no file
    };
    const Row rows[] = {
        {nullptr, "abc", CREATE_NEW, S_OK, "abc"},
        {"old", "abc", CREATE_NEW, HRESULT_FROM_WIN32(ERROR_FILE_EXISTS), "old"},
        {"a longer old content", "abc", CREATE_ALWAYS, S_OK, "abc"},
        {"a longer old content", "abc", OPEN_EXISTING, S_OK, "abc"},  // emptied first
        {"a longer old content", "abc", OPEN_ALWAYS, S_OK, "abc"},
        {nullptr, "abc", OPEN_EXISTING, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), nullptr},
        {"old", "", CREATE_ALWAYS, S_OK, ""},
        {nullptr, "", CREATE_NEW, S_OK, ""},
    };
    // Each row writes its own file, so rows cannot affect one another.
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        std::wstring file = In(L"buffer" + std::to_wstring(i) + L".txt");
        if (rows[i].before) {
            ASSERT_TRUE(WriteFileBytes(file, rows[i].before)) << "row " << i;
        }
        // For OPEN_EXISTING and OPEN_ALWAYS, a longer old file must end up holding exactly the new
        // bytes. This shows the file is cut to the written length.
        EXPECT_EQ(rows[i].expected, WriteBufferToFile(file.c_str(), rows[i].bytes,
                                                      static_cast<DWORD>(strlen(rows[i].bytes)), rows[i].disposition))
            << "row " << i;
        // A null "after" means no file, which matches the "<missing>" that ReadFileBytes returns.
        EXPECT_EQ(std::string(rows[i].after ? rows[i].after : "<missing>"), ReadFileBytes(file)) << "row " << i;
    }
    // A null buffer with a non-zero size is refused without creating the file.
    EXPECT_EQ(E_POINTER, WriteBufferToFile(In(L"null.txt").c_str(), nullptr, 3, CREATE_ALWAYS));
    EXPECT_FALSE(Exists(In(L"null.txt")));
    EXPECT_EQ(E_INVALIDARG, WriteBufferToFile(L"", "abc", 3, CREATE_ALWAYS));
}

TEST_F(FileUtilities, CopyStreamToFileReadsInChunksFromTheStartUntilAShortRead) {
    struct Row {
        size_t size;
        int reads;
    };
    // The read counts fit 1024-byte chunks ending at a short read. 1500 bytes take 1024 then 476
    // (two reads), and 1024 bytes take 1024 then 0 (two reads). 2048 bytes take 1024, 1024 and 0
    // (three reads). 100000 bytes take 97 full reads plus a short one of 672, which makes 98.
    const Row rows[] = {{0, 1}, {1000, 1}, {1023, 1}, {1024, 2}, {1500, 2}, {2048, 3}, {100000, 98}};
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        std::string content = Pattern(rows[i].size, static_cast<unsigned>(i) + 7);
        CountingStream stream(content);  // left at its end by the writes
        std::wstring file = In(L"copy" + std::to_wstring(i) + L".bin");
        // The file starts 3000 bytes longer than the stream, so any old bytes left after the copy
        // would show.
        ASSERT_TRUE(WriteFileBytes(file, Pattern(rows[i].size + 3000, 99))) << "row " << i << ": longer old content";
        HANDLE handle = ::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, handle) << "row " << i;
        EXPECT_EQ(S_OK, CopyStreamToFile(handle, &stream)) << "row " << i;
        ::CloseHandle(handle);
        EXPECT_EQ(rows[i].reads, stream.reads) << "row " << i;
        EXPECT_TRUE(ReadFileBytes(file) == content) << "row " << i << ": exactly the stream, size " << rows[i].size;
        // A count back at 1 means the copy released every reference it took on the stream.
        EXPECT_EQ(1u, stream.m_refs) << "row " << i;
    }

    // Failures of the stream are the result.
    struct Failure {
        int failReadAt;
        bool failSeek;
        HRESULT expected;
    };
    // The failures are a first read, a second read after a full chunk, and a seek. Each error must
    // be returned unchanged.
    const Failure failures[] = {
        {1, false, STG_E_READFAULT}, {2, false, STG_E_READFAULT}, {0, true, STG_E_INVALIDFUNCTION}};
    for (size_t i = 0; i < sizeof(failures) / sizeof(failures[0]); ++i) {
        CountingStream stream(Pattern(5000));
        stream.failReadAt = failures[i].failReadAt;
        stream.failSeek = failures[i].failSeek;
        std::wstring file = In(L"failing" + std::to_wstring(i) + L".bin");
        HANDLE handle = ::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, handle);
        EXPECT_EQ(failures[i].expected, CopyStreamToFile(handle, &stream)) << "failure row " << i;
        ::CloseHandle(handle);
    }
    CountingStream stream("x");
    // An invalid handle is refused before the stream is read at all.
    EXPECT_EQ(E_INVALIDARG, CopyStreamToFile(INVALID_HANDLE_VALUE, &stream));
    EXPECT_EQ(0, stream.reads);
}

TEST_F(FileUtilities, SaveStreamToTempFileLeavesNothingBehindWhenTheCopyFails) {
    std::string content = Pattern(3000);
    CountingStream good(content);
    CString path;
    ASSERT_EQ(S_OK, SaveStreamToTempFile(path, &good, nullptr, L".dat"));
    EXPECT_TRUE(ReadFileBytes(path.GetString()) == content);
    ::DeleteFileW(path);
    ASSERT_TRUE(Listing(m_folder).empty());

    // Failing at read 1, and at read 3 after two chunks were written, must both remove the partly
    // written temporary file.
    const int failAt[] = {1, 3};
    for (size_t i = 0; i < 2; ++i) {
        CountingStream bad(content);
        bad.failReadAt = failAt[i];
        path = L"stale";
        EXPECT_EQ(STG_E_READFAULT, SaveStreamToTempFile(path, &bad, nullptr, nullptr)) << "row " << i;
        EXPECT_TRUE(path.IsEmpty()) << "row " << i;
        EXPECT_TRUE(Listing(m_folder).empty()) << "row " << i << ": the half-written file is gone";
        path = L"stale";
        // Reads are reset so that the second call fails at the same read count.
        bad.reads = 0;
        EXPECT_EQ(STG_E_READFAULT, SaveStreamToTempFile(path, &bad, L"named", L".dat")) << "row " << i;
        EXPECT_FALSE(Exists(In(L"named.dat"))) << "row " << i;
    }
}

TEST_F(FileUtilities, CopyFileThroughStreamCopiesExactlyAndRespectsItsDisposition) {
    // One MiB plus 7 bytes, so the copy is large and its size is not a power of two.
    std::string big = Pattern((1u << 20) + 7, 3);
    ASSERT_TRUE(WriteFileBytes(In(L"big.bin"), big));
    ASSERT_TRUE(WriteFileBytes(In(L"other.bin"), "other"));
    struct Row {
        const wchar_t* source;
        const wchar_t* destination;
        DWORD disposition;
        HRESULT expected;
        std::string after;
    };
    const Row rows[] = {
        {L"big.bin", L"copy.bin", CREATE_NEW, S_OK, big},
        {L"big.bin", L"other.bin", CREATE_NEW, HRESULT_FROM_WIN32(ERROR_FILE_EXISTS), "other"},
        {L"big.bin", L"other.bin", CREATE_ALWAYS, S_OK, big},
        {L"missing.bin", L"never.bin", CREATE_ALWAYS, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), "<missing>"},
    };
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        EXPECT_EQ(rows[i].expected,
                  CopyFileThroughStream(In(rows[i].source).c_str(), In(rows[i].destination).c_str(), rows[i].disposition))
            << "row " << i;
        // For the missing-source row, the destination was never created, so ReadFileBytes gives
        // "<missing>".
        EXPECT_TRUE(ReadFileBytes(In(rows[i].destination)) == rows[i].after) << "row " << i;
    }
}

// --- whole-file streams ---------------------------------------------------------

int g_readCalls = 0;
decltype(&::ReadFile) g_realReadFile = nullptr;  // the hook's original
BOOL WINAPI FakeShortReadFile(HANDLE file, LPVOID buffer, DWORD size, LPDWORD read, LPOVERLAPPED overlapped) {
    // The first read gives half, the next ones nothing: the file seems to end
    // before the size it reported.
    if (g_readCalls++ > 0) {
        if (read) *read = 0;
        return TRUE;
    }
    // On the first call, the real ReadFile is asked for only half the size, through the pointer
    // the test takes from the hook.
    return g_realReadFile(file, buffer, size / 2, read, overlapped);
}

// Fails every read with ERROR_CRC, so the test can see the system error passed up.
BOOL WINAPI FakeFailingReadFile(HANDLE, LPVOID, DWORD, LPDWORD read, LPOVERLAPPED) {
    if (read) *read = 0;
    ::SetLastError(ERROR_CRC);
    return FALSE;
}

// Blocks larger than asked for, full of a marker.
decltype(&::GlobalAlloc) g_realGlobalAlloc = nullptr;  // the hook's original
HGLOBAL WINAPI FakeGenerousGlobalAlloc(UINT flags, SIZE_T size) {
    // Allocates 4096 extra bytes filled with 0xCC. A stream that took its size from the block
    // instead of the file would show those bytes in Stat and in its content.
    HGLOBAL block = g_realGlobalAlloc(flags, size + 4096);
    if (block) {
        void* bytes = ::GlobalLock(block);
        memset(bytes, 0xCC, size + 4096);
        ::GlobalUnlock(block);
    }
    return block;
}

TEST_F(FileUtilities, OpenFileAsStreamHoldsExactlyTheFile) {
    const size_t sizes[] = {0, 1, 1023, 1024, 1025, 2048, (1u << 20) + 13};
    for (size_t i = 0; i < sizeof(sizes) / sizeof(sizes[0]); ++i) {
        std::string content = Pattern(sizes[i], static_cast<unsigned>(i) + 40);
        std::wstring file = In(L"whole" + std::to_wstring(i) + L".bin");
        ASSERT_TRUE(WriteFileBytes(file, content));
        // The out pointer starts at a marker value, so the test sees it overwritten. Attach takes
        // over the one reference returned.
        IStream* raw = DEADBEEF_PTR(IStream*);
        ASSERT_EQ(S_OK, OpenFileAsStream(file.c_str(), &raw)) << "row " << i;
        ASSERT_NE(nullptr, raw) << "row " << i;
        CComPtr<IStream> stream;
        stream.Attach(raw);
        STATSTG stat = {};
        ASSERT_EQ(S_OK, stream->Stat(&stat, STATFLAG_NONAME)) << "row " << i;
        EXPECT_EQ(sizes[i], stat.cbSize.QuadPart) << "row " << i;
        EXPECT_TRUE(StreamContent(stream) == content) << "row " << i << ": size " << sizes[i];
        // The file is closed: it can be replaced at once.
        EXPECT_TRUE(::DeleteFileW(file.c_str())) << "row " << i;
    }

    // The stream ends where the file ends, whatever block the memory came in.
    std::string content = Pattern(3000, 5);
    ASSERT_TRUE(WriteFileBytes(In(L"exact.bin"), content));
    {
        ScopedImportHook hook("kernel32.dll", "GlobalAlloc", reinterpret_cast<void*>(FakeGenerousGlobalAlloc));
        ASSERT_TRUE(hook.Installed());
        g_realGlobalAlloc = reinterpret_cast<decltype(&::GlobalAlloc)>(hook.Original());
        CComPtr<IStream> stream;
        ASSERT_EQ(S_OK, OpenFileAsStream(In(L"exact.bin").c_str(), &stream));
        STATSTG stat = {};
        ASSERT_EQ(S_OK, stream->Stat(&stat, STATFLAG_NONAME));
        EXPECT_EQ(3000u, stat.cbSize.QuadPart);
        EXPECT_TRUE(StreamContent(stream) == content) << "no byte of the block beyond the file";
    }
}

TEST_F(FileUtilities, OpenFileAsStreamRefusesShortAndFailedReadsAndMissingFiles) {
    ASSERT_TRUE(WriteFileBytes(In(L"short.bin"), Pattern(5000)));
    struct Row {
        const wchar_t* file;
        void* readFile;  // null: the real call
        HRESULT expected;
    };
    // A short read fails as end of file, and a failing read passes its own error up. A missing
    // file gives the system's not-found error, and an empty path gives E_INVALIDARG.
    const Row rows[] = {
        {L"short.bin", reinterpret_cast<void*>(FakeShortReadFile), HRESULT_FROM_WIN32(ERROR_HANDLE_EOF)},
        {L"short.bin", reinterpret_cast<void*>(FakeFailingReadFile), HRESULT_FROM_WIN32(ERROR_CRC)},
        {L"missing.bin", nullptr, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
        {L"", nullptr, E_INVALIDARG},
    };
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        g_readCalls = 0;
        IStream* stream = DEADBEEF_PTR(IStream*);
        // An empty file name in a row means an empty path, not the test folder.
        std::wstring path = *rows[i].file ? In(rows[i].file) : std::wstring();
        {
            // The hook lives only for the call. A unique_ptr holds it because rows without one use
            // the real ReadFile.
            std::unique_ptr<ScopedImportHook> hook;
            if (rows[i].readFile) {
                hook.reset(new ScopedImportHook("kernel32.dll", "ReadFile", rows[i].readFile));
                ASSERT_TRUE(hook->Installed());
                g_realReadFile = reinterpret_cast<decltype(&::ReadFile)>(hook->Original());
            }
            EXPECT_EQ(rows[i].expected, OpenFileAsStream(path.c_str(), &stream)) << "row " << i;
        }
        // On every failure the out pointer must be set to null, not left at the marker.
        EXPECT_EQ(nullptr, stream) << "row " << i;
        if (stream && stream != DEADBEEF_PTR(IStream*)) stream->Release();
    }
    EXPECT_EQ(E_POINTER, OpenFileAsStream(In(L"short.bin").c_str(), nullptr));
    // Deleting succeeds only if every failing path closed its handle.
    EXPECT_TRUE(::DeleteFileW(In(L"short.bin").c_str())) << "closed on every path";
}

// --- starting programs ----------------------------------------------------------

std::vector<std::wstring> SplitReceived(const std::string& bytes) {
    std::vector<std::wstring> out;
    // The bytes are read as wchar_t; an odd trailing byte is dropped.
    std::wstring all(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
    size_t from = 0;
    while (from < all.size()) {
        size_t end = all.find(L'\0', from);
        // Each NUL ends one argument, so an empty argument is a lone NUL. For example,
        // "a",NUL,NUL,"b",NUL gives "a", "", "b".
        out.push_back(all.substr(from, end - from));
        from = end + 1;
    }
    return out;
}

TEST_F(FileUtilities, RunProgramKeepsExitCodesApartFromSystemErrors) {
    ASSERT_TRUE(Exists(HelperPath())) << Narrow(HelperPath());
    // The codes include large values and values that share numbers with system codes. Each must
    // come back unchanged with S_OK.
    const DWORD codes[] = {0, 1, 5, 2, 259, 0xC0000005, 123456};
    for (size_t i = 0; i < sizeof(codes) / sizeof(codes[0]); ++i) {
        std::vector<CString> arguments = {L"exit", CString()};
        // Formatted as decimal. The helper parses with base 0, which reads a plain decimal number
        // the same way.
        arguments[1].Format(L"%lu", codes[i]);
        DWORD exitCode = 0xdeadbeef;
        EXPECT_EQ(S_OK, RunProgram(HelperPath().c_str(), &arguments, false, nullptr, &exitCode)) << "row " << i;
        EXPECT_EQ(codes[i], exitCode) << "row " << i;
    }

    // Failures to start are the system's, and give no exit code.
    struct Row {
        std::wstring program;
        HRESULT expected;
    };
    // A missing folder may be reported as either not-found error, so that row accepts both. An
    // empty path and a quoted path are refused as arguments.
    const Row rows[] = {
        {In(L"missing.exe"), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
        {In(L"missing\\tool.exe"), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)},
        {L"", E_INVALIDARG},
        {L"\"" + HelperPath() + L"\"", E_INVALIDARG},
    };
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        DWORD exitCode = 0xdeadbeef;
        HRESULT hr = RunProgram(rows[i].program.c_str(), nullptr, false, nullptr, &exitCode);
        if (rows[i].expected == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)) {
            EXPECT_TRUE(hr == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND) || hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND))
                << "row " << i << ": 0x" << std::hex << hr;
        } else {
            EXPECT_EQ(rows[i].expected, hr) << "row " << i;
        }
        // When nothing ran, the exit code is left untouched.
        EXPECT_EQ(0xdeadbeefu, exitCode) << "row " << i;
    }
    // A null exit-code pointer is refused.
    EXPECT_EQ(E_POINTER, RunProgram(HelperPath().c_str(), nullptr, false, nullptr, nullptr));
}

TEST_F(FileUtilities, RunProgramPassesEveryArgumentUnchanged) {
    // Rows use arguments that need quoting or backslash escaping under the C runtime's splitting
    // rules. These include blanks, empty strings, quotes, trailing backslashes before a closing
    // quote, runs of backslashes before a quote, control characters and shell metacharacters.
    const std::vector<std::vector<std::wstring>> rows = {
        {L"plain"},
        {L"two words"},
        {L""},
        {L"a", L"", L"b"},
        {L"say \"hi\""},
        {L"\""},
        {L"ends with a backslash\\"},
        {L"C:\\Program Files\\"},
        {L"\\\\server\\share"},
        {L"back\\\\\"quote"},
        {L"tab\there", L"new\nline"},
        {L"&|<>^%PATH%"},
        {L"one", L"two three", L"\"four\"", L"five\\\\"},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        std::wstring out = In(L"received" + std::to_wstring(i) + L".bin");
        std::vector<CString> arguments = {L"args", out.c_str()};
        for (const auto& a : rows[i]) arguments.push_back(a.c_str());
        DWORD exitCode = 0xdeadbeef;
        ASSERT_EQ(S_OK, RunProgram(HelperPath().c_str(), &arguments, false, nullptr, &exitCode)) << "row " << i;
        // The helper exits with the number of arguments after the file name, so a lost or split
        // argument changes the count.
        EXPECT_EQ(rows[i].size(), exitCode) << "row " << i << ": as many arguments as given";
        EXPECT_EQ(rows[i], SplitReceived(ReadFileBytes(out))) << "row " << i;
    }
}

TEST_F(FileUtilities, RunProgramStartsExactlyTheGivenPathEvenWithBlanksInIt) {
    // "<folder>\my tools\helper copy.exe" must never start "<folder>\my.exe".
    ASSERT_TRUE(::CreateDirectoryW(In(L"my tools").c_str(), nullptr));
    ASSERT_TRUE(::CopyFileW(HelperPath().c_str(), In(L"my tools\\helper copy.exe").c_str(), TRUE));
    // my.exe is a real program, so a command line split at the blank would start it and give a
    // different exit code.
    ASSERT_TRUE(::CopyFileW(HelperPath().c_str(), In(L"my.exe").c_str(), TRUE));
    std::vector<CString> arguments = {L"exit", L"7"};
    DWORD exitCode = 0;
    ASSERT_EQ(S_OK, RunProgram(In(L"my tools\\helper copy.exe").c_str(), &arguments, false, nullptr, &exitCode));
    EXPECT_EQ(7u, exitCode);

    // A bare name is not searched for along the path.
    exitCode = 0xdeadbeef;
    // cmd.exe can be found on the search path, so a failure here shows that no search is done.
    EXPECT_TRUE(FAILED(RunProgram(L"cmd.exe", nullptr, false, nullptr, &exitCode)));
    EXPECT_EQ(0xdeadbeefu, exitCode);
}

TEST_F(FileUtilities, RunProgramWithOutputOrPreparationStartsNothing) {
    std::wstring out = In(L"started.bin");
    std::vector<CString> arguments = {L"args", out.c_str(), L"x"};
    CString output = L"stale";
    DWORD exitCode = 0xdeadbeef;
    // Asking for output, or passing true for the flag, is refused with E_NOTIMPL. Output is
    // cleared and the exit code is untouched.
    EXPECT_EQ(E_NOTIMPL, RunProgram(HelperPath().c_str(), &arguments, false, &output, &exitCode));
    EXPECT_TRUE(output.IsEmpty());
    EXPECT_EQ(E_NOTIMPL, RunProgram(HelperPath().c_str(), &arguments, true, nullptr, &exitCode));
    EXPECT_EQ(0xdeadbeefu, exitCode);
    ::Sleep(200);
    // After a short wait, the missing file shows the helper was not started in the background.
    EXPECT_FALSE(Exists(out)) << "the helper never ran";

    CString device = L"device", root = L"root", tools = L"tools";
    // QuerySdkPaths returns E_NOTIMPL and leaves each output as it was, whether empty or not.
    EXPECT_EQ(E_NOTIMPL, QuerySdkPaths(device, root, tools));
    EXPECT_STREQ(L"device", device.GetString());
    EXPECT_STREQ(L"root", root.GetString());
    EXPECT_STREQ(L"tools", tools.GetString());
    device.Empty();
    EXPECT_EQ(E_NOTIMPL, QuerySdkPaths(device, root, tools));
    EXPECT_TRUE(device.IsEmpty());
    EXPECT_STREQ(L"root", root.GetString());
}

TEST_F(FileUtilities, RunProgramWaitsNoLongerThanAskedWhenGivenALimit) {
    std::vector<CString> arguments = {L"sleep", L"3000"};
    DWORD exitCode = 0xdeadbeef;
    DWORD start = ::GetTickCount();
    // The helper sleeps 3000 ms against a 300 ms limit. The wait ends with WAIT_TIMEOUT as an
    // HRESULT and no exit code, and an elapsed time under 2500 ms shows it did not wait for the
    // helper.
    EXPECT_EQ(HRESULT_FROM_WIN32(WAIT_TIMEOUT), RunProgram(HelperPath().c_str(), &arguments, false, nullptr, &exitCode, 300));
    DWORD elapsed = ::GetTickCount() - start;
    EXPECT_LT(elapsed, 2500u) << "the wait ended at its limit";
    EXPECT_EQ(0xdeadbeefu, exitCode);

    arguments[1] = L"100";
    EXPECT_EQ(S_OK, RunProgram(HelperPath().c_str(), &arguments, false, nullptr, &exitCode, 20000));
    EXPECT_EQ(0u, exitCode);
}

// --- deleting -------------------------------------------------------------------

TEST_F(FileUtilities, DeletePathRemovesOnlyWhatWasNamed) {
    // The tree is rebuilt before each row. Folders end with a backslash, as Listing reports them.
    const std::set<std::wstring> all = {
        L"a.txt", L"ab.txt", L"b.txt", L"with space.txt", L"sub\\", L"sub\\c.txt", L"sub\\d\\", L"sub\\d\\e.txt",
    };
    auto make = [&] {
        for (const auto& entry : all) {
            if (entry.back() == L'\\') ::CreateDirectoryW(In(entry.substr(0, entry.size() - 1)).c_str(), nullptr);
        }
        for (const auto& entry : all) {
            // Only missing files are written, so make restores whatever the previous row deleted.
            if (entry.back() != L'\\' && !Exists(In(entry))) WriteFileBytes(In(entry), "x");
        }
    };
    struct Row {
        std::wstring path;
        HRESULT expected;  // S_FALSE: any failure
        std::set<std::wstring> gone;
    };
    // Absolute paths to a file, or to a folder with its contents, are deleted. Wildcards, relative
    // names, a path rooted without a drive and an empty path are refused. A missing file may fail
    // with any error.
    const Row rows[] = {
        {In(L"a.txt"), S_OK, {L"a.txt"}},
        {In(L"with space.txt"), S_OK, {L"with space.txt"}},
        {In(L"sub"), S_OK, {L"sub\\", L"sub\\c.txt", L"sub\\d\\", L"sub\\d\\e.txt"}},
        {In(L"sub\\d\\e.txt"), S_OK, {L"sub\\d\\e.txt"}},
        {In(L"a*"), E_INVALIDARG, {}},
        {In(L"?.txt"), E_INVALIDARG, {}},
        {In(L"*"), E_INVALIDARG, {}},
        {L"a.txt", E_INVALIDARG, {}},
        {L"sub\\c.txt", E_INVALIDARG, {}},
        {L"\\" + m_folder.substr(3) + L"\\b.txt", E_INVALIDARG, {}},  // rooted but without a drive
        {L"", E_INVALIDARG, {}},
        {In(L"missing.txt"), S_FALSE, {}},
    };
    // The current directory is set to the folder so that a wrongly accepted relative name would
    // reach the files. It is restored after the loop.
    wchar_t previous[MAX_PATH] = {};
    ::GetCurrentDirectoryW(MAX_PATH, previous);
    ::SetCurrentDirectoryW(m_folder.c_str());  // relative names would find the files
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        make();
        ASSERT_EQ(all, Listing(m_folder)) << "row " << i;
        HRESULT hr = DeletePath(rows[i].path.c_str());
        if (rows[i].expected == S_FALSE) {
            EXPECT_TRUE(FAILED(hr)) << "row " << i << ": 0x" << std::hex << hr;
        } else {
            EXPECT_EQ(rows[i].expected, hr) << "row " << i;
        }
        std::set<std::wstring> expected;
        for (const auto& entry : all)
            if (!rows[i].gone.count(entry)) expected.insert(entry);
        EXPECT_EQ(expected, Listing(m_folder)) << "row " << i;
    }
    ::SetCurrentDirectoryW(previous);
    EXPECT_EQ(E_INVALIDARG, DeletePath(nullptr));
}

// What the shell is asked: one delete of exactly the named path, silent,
// with no undo (which would only move the item to a recycle bin) and no
// error dialog.
struct ShellCall {
    UINT function;
    std::wstring from;  // the list as passed, up to its double NUL
    bool hasTarget;
    FILEOP_FLAGS flags;
};
std::vector<ShellCall> g_shellCalls;
decltype(&::SHFileOperationW) g_realShFileOperation = nullptr;  // the hook's original
// Records the function, the source list, whether a target was given and the flags. It then calls
// the real function, so the file is really deleted.
int WINAPI RecordingShFileOperationW(LPSHFILEOPSTRUCTW operation) {
    ShellCall call = {operation->wFunc, L"", operation->pTo != nullptr, operation->fFlags};
    // The source list is a series of NUL-ended strings closed by a second NUL. Each inner NUL is
    // recorded as "|", so a list of two paths would not equal a single path.
    for (const wchar_t* p = operation->pFrom; *p || *(p + 1); ++p) call.from += *p ? *p : L'|';
    g_shellCalls.push_back(call);
    return g_realShFileOperation(operation);
}

TEST_F(FileUtilities, DeletePathAsksTheShellForOneSilentDeleteForGood) {
    ASSERT_TRUE(WriteFileBytes(In(L"gone.txt"), "x"));
    g_shellCalls.clear();
    {
        ScopedImportHook hook("shell32.dll", "SHFileOperationW", reinterpret_cast<void*>(RecordingShFileOperationW));
        ASSERT_TRUE(hook.Installed());
        g_realShFileOperation = reinterpret_cast<decltype(&::SHFileOperationW)>(hook.Original());
        EXPECT_EQ(S_OK, DeletePath(In(L"gone.txt").c_str()));
        // A wildcard is refused before the shell is called.
        EXPECT_EQ(E_INVALIDARG, DeletePath(In(L"*.txt").c_str()));
    }
    ASSERT_EQ(1u, g_shellCalls.size()) << "a refused path never reaches the shell";
    EXPECT_EQ(static_cast<UINT>(FO_DELETE), g_shellCalls[0].function);
    EXPECT_EQ(In(L"gone.txt"), g_shellCalls[0].from) << "one path, ended by two NUL characters";
    EXPECT_FALSE(g_shellCalls[0].hasTarget);
    // Only the bits under test are compared, so other flags may also be set.
    EXPECT_EQ(FOF_SILENT | FOF_NOCONFIRMATION, g_shellCalls[0].flags & (FOF_SILENT | FOF_NOCONFIRMATION));
    EXPECT_EQ(0, g_shellCalls[0].flags & FOF_ALLOWUNDO) << "deleted for good";
    EXPECT_EQ(FOF_NOERRORUI, g_shellCalls[0].flags & FOF_NOERRORUI) << "no dialog waits for a person";
    EXPECT_FALSE(Exists(In(L"gone.txt")));
}

}  // namespace
