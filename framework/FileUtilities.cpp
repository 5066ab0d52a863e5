#include "framework/FileUtilities.h"

#include <atlbase.h>
#include <ntsecapi.h>
#include <shellapi.h>

#include <wchar.h>

#include <memory>
#include <new>
#include <string>

#include "bridges/ComBoundary.h"
#include "base/HResult.h"
#include "base/Owners.h"

namespace {

constexpr DWORD kCopyChunk = 1024;
// Growth of the module-path buffer stops at the longest path the system has.
constexpr DWORD kModulePathStep = MAX_PATH;
constexpr DWORD kModulePathLimit = 32768;
// The largest file that a whole-file stream holds.
constexpr ULONGLONG kMaxStreamFile = 0x7FFFFFFF;

// A name part or extension must stay a name inside the temporary folder.
bool IsPlainNamePiece(const wchar_t* piece) noexcept {
    if (!piece) return true;
    if (wcspbrk(piece, L"\\/:")) return false;
    return wcsstr(piece, L"..") == nullptr;
}

// Three unpredictable non-negative numbers, from the system's random source.
HRESULT RandomNamePart(CString& out) {
    ULONG numbers[3] = {};
    if (!::RtlGenRandom(numbers, sizeof(numbers))) return E_FAIL;
    out.Format(L"%d%d%d", static_cast<int>(numbers[0] & 0x7FFFFFFF), static_cast<int>(numbers[1] & 0x7FFFFFFF),
               static_cast<int>(numbers[2] & 0x7FFFFFFF));
    return S_OK;
}

// One candidate name: the folder, the name part or a random one, the
// extension or ".tmp".
HRESULT CandidateName(CString& path, const CString& directory, const wchar_t* namePart, const wchar_t* extension) {
    CString name;
    if (namePart && *namePart) {
        name = namePart;
    } else {
        RETURN_IF_FAILED(RandomNamePart(name));
    }
    path = directory;
    path += name;
    path += extension ? extension : L".tmp";
    return S_OK;
}

bool IsFixedName(const wchar_t* namePart) noexcept { return namePart && *namePart; }

// Creates a new temporary file exclusively and hands out its path and its
// open handle (write access, no sharing).
HRESULT CreateTempFileHandle(CString& path, const wchar_t* namePart, const wchar_t* extension,
                             UniqueKernelHandle& file) noexcept {
    path.Empty();
    RETURN_HR_IF(E_INVALIDARG, !IsPlainNamePiece(namePart) || !IsPlainNamePiece(extension));
    return ComBoundaryAs(E_OUTOFMEMORY, [&]() -> HRESULT {
        CString directory;
        RETURN_IF_FAILED(GetTempDirectory(directory));
        const int attempts = IsFixedName(namePart) ? 1 : kTempNameAttempts;
        for (int attempt = 0; attempt < attempts; ++attempt) {
            CString candidate;
            RETURN_IF_FAILED(CandidateName(candidate, directory, namePart, extension));
            HANDLE handle = ::CreateFileW(candidate, GENERIC_WRITE, 0, nullptr, CREATE_NEW, kTempFileAttributes, nullptr);
            if (handle != INVALID_HANDLE_VALUE) {
                file.Reset(handle);
                path = candidate;
                return S_OK;
            }
            const DWORD error = ::GetLastError();
            // Only a name that another file holds is worth another try.
            if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
                return HResultFromWin32(static_cast<long>(error));
        }
        return HRESULT_FROM_WIN32(ERROR_FILE_EXISTS);
    });
}

// Opens `path` for writing with the disposition, no sharing.
HRESULT OpenForWriting(const wchar_t* path, DWORD creationDisposition, UniqueKernelHandle& file) noexcept {
    RETURN_HR_IF(E_INVALIDARG, !path || !*path);
    file.Reset(::CreateFileW(path, GENERIC_WRITE, 0, nullptr, creationDisposition, kTempFileAttributes, nullptr));
    RETURN_HR_IF(HResultFromLastError(), !file.IsValid());
    return S_OK;
}

HRESULT TruncateFile(HANDLE file) noexcept {
    LARGE_INTEGER start = {};
    RETURN_HR_IF(HResultFromLastError(), !::SetFilePointerEx(file, start, nullptr, FILE_BEGIN));
    RETURN_HR_IF(HResultFromLastError(), !::SetEndOfFile(file));
    return S_OK;
}

HRESULT WriteAll(HANDLE file, const void* bytes, DWORD count) noexcept {
    if (count == 0) return S_OK;
    DWORD written = 0;
    RETURN_HR_IF(HResultFromLastError(), !::WriteFile(file, bytes, count, &written, nullptr));
    RETURN_HR_IF(HRESULT_FROM_WIN32(ERROR_WRITE_FAULT), written != count);
    return S_OK;
}

// Quotes one argument so that the C runtime's parser gives it back
// unchanged: backslashes count only before a quotation mark, where they are
// doubled, and the mark itself is escaped.
void AppendQuotedArgument(CString& commandLine, const wchar_t* argument) {
    commandLine += L'"';
    for (const wchar_t* p = argument;; ++p) {
        int backslashes = 0;
        while (*p == L'\\') {
            ++p;
            ++backslashes;
        }
        if (!*p) {
            // Before the closing mark every backslash is doubled.
            for (int k = 0; k < backslashes * 2; ++k) commandLine += L'\\';
            break;
        }
        if (*p == L'"') {
            for (int k = 0; k < backslashes * 2 + 1; ++k) commandLine += L'\\';
        } else {
            for (int k = 0; k < backslashes; ++k) commandLine += L'\\';
        }
        commandLine += *p;
    }
    commandLine += L'"';
}

// A full path: a drive and a backslash, or a network path.
bool IsFullPath(const wchar_t* path) noexcept {
    if (path[0] == L'\\' && path[1] == L'\\') return path[2] != L'\0' && path[2] != L'?' && path[2] != L'.';
    return ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')) && path[1] == L':' &&
           path[2] == L'\\';
}

}  // namespace

HRESULT GetTempDirectory(CString& directory) noexcept {
    directory.Empty();
    wchar_t buffer[MAX_PATH + 1] = {};
    const DWORD length = ::GetTempPathW(MAX_PATH, buffer);
    RETURN_HR_IF(HResultFromLastError(), length < 1 || length > MAX_PATH);
    return ComBoundaryAs(E_OUTOFMEMORY, [&]() -> HRESULT {
        directory = CString(buffer, static_cast<int>(length));
        return S_OK;
    });
}

HRESULT GetModulePath(HMODULE module, CString& path) noexcept {
    path.Empty();
    return ComBoundaryAs(E_OUTOFMEMORY, [&]() -> HRESULT {
        for (DWORD size = kModulePathStep; size <= kModulePathLimit; size += kModulePathStep) {
            CString buffer;
            wchar_t* chars = buffer.GetBuffer(static_cast<int>(size));
            ::SetLastError(ERROR_SUCCESS);
            const DWORD length = ::GetModuleFileNameW(module, chars, size);
            const DWORD error = ::GetLastError();
            if (length == 0) {
                buffer.ReleaseBuffer(0);
                return error == ERROR_SUCCESS ? E_HANDLE : HResultFromWin32(static_cast<long>(error));
            }
            // A path that filled the buffer was cut, whatever the error says.
            if (length >= size || error == ERROR_INSUFFICIENT_BUFFER) {
                buffer.ReleaseBuffer(0);
                continue;
            }
            buffer.ReleaseBuffer(static_cast<int>(length));
            path = buffer;
            return S_OK;
        }
        return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    });
}

HRESULT GetModuleDirectory(HMODULE module, CString& directory) noexcept {
    directory.Empty();
    CString path;
    RETURN_IF_FAILED(GetModulePath(module, path));
    return ComBoundaryAs(E_OUTOFMEMORY, [&]() -> HRESULT {
        const int slash = path.ReverseFind(L'\\');
        directory = slash >= 0 ? path.Left(slash) : path;
        return S_OK;
    });
}

HRESULT MakeTempFileName(CString& path, const wchar_t* namePart, const wchar_t* extension) noexcept {
    path.Empty();
    RETURN_HR_IF(E_INVALIDARG, !IsPlainNamePiece(namePart) || !IsPlainNamePiece(extension));
    return ComBoundaryAs(E_OUTOFMEMORY, [&]() -> HRESULT {
        CString directory;
        RETURN_IF_FAILED(GetTempDirectory(directory));
        const int attempts = IsFixedName(namePart) ? 1 : kTempNameAttempts;
        for (int attempt = 0; attempt < attempts; ++attempt) {
            CString candidate;
            RETURN_IF_FAILED(CandidateName(candidate, directory, namePart, extension));
            if (::GetFileAttributesW(candidate) == INVALID_FILE_ATTRIBUTES) {
                path = candidate;
                return S_OK;
            }
        }
        return HRESULT_FROM_WIN32(ERROR_FILE_EXISTS);
    });
}

HRESULT CreateTempFile(CString& path, const wchar_t* sourcePath, const wchar_t* namePart,
                       const wchar_t* extension) noexcept {
    path.Empty();
    if (sourcePath) {
        CComPtr<IStream> stream;
        RETURN_IF_FAILED(OpenFileAsStream(sourcePath, &stream));
        return SaveStreamToTempFile(path, stream, namePart, extension);
    }
    UniqueKernelHandle file;
    return CreateTempFileHandle(path, namePart, extension, file);
}

HRESULT WriteBufferToFile(const wchar_t* path, const void* bytes, DWORD byteCount, DWORD creationDisposition) noexcept {
    RETURN_HR_IF(E_POINTER, !bytes && byteCount != 0);
    UniqueKernelHandle file;
    RETURN_IF_FAILED(OpenForWriting(path, creationDisposition, file));
    RETURN_IF_FAILED(TruncateFile(file.Get()));
    return WriteAll(file.Get(), bytes, byteCount);
}

HRESULT CopyStreamToFile(HANDLE file, IStream* stream) noexcept {
    RETURN_HR_IF(E_INVALIDARG, !file || file == INVALID_HANDLE_VALUE);
    RETURN_HR_IF(E_POINTER, !stream);
    RETURN_IF_FAILED(TruncateFile(file));
    BYTE* buffer = new (std::nothrow) BYTE[kCopyChunk];
    RETURN_IF_NULL_ALLOC(buffer);
    std::unique_ptr<BYTE[]> owner(buffer);
    LARGE_INTEGER start = {};
    RETURN_IF_FAILED(stream->Seek(start, STREAM_SEEK_SET, nullptr));
    while (true) {
        ULONG read = 0;
        const HRESULT hr = stream->Read(buffer, kCopyChunk, &read);
        RETURN_IF_FAILED(hr);
        RETURN_HR_IF(E_UNEXPECTED, read > kCopyChunk);
        RETURN_IF_FAILED(WriteAll(file, buffer, read));
        if (read < kCopyChunk) return S_OK;
    }
}

HRESULT SaveStreamToFile(const wchar_t* path, IStream* stream, DWORD creationDisposition) noexcept {
    RETURN_HR_IF(E_POINTER, !stream);
    UniqueKernelHandle file;
    RETURN_IF_FAILED(OpenForWriting(path, creationDisposition, file));
    return CopyStreamToFile(file.Get(), stream);
}

HRESULT CopyFileThroughStream(const wchar_t* sourcePath, const wchar_t* destinationPath,
                              DWORD creationDisposition) noexcept {
    CComPtr<IStream> stream;
    RETURN_IF_FAILED(OpenFileAsStream(sourcePath, &stream));
    return SaveStreamToFile(destinationPath, stream, creationDisposition);
}

HRESULT SaveStreamToTempFile(CString& path, IStream* stream, const wchar_t* namePart,
                             const wchar_t* extension) noexcept {
    path.Empty();
    RETURN_HR_IF(E_POINTER, !stream);
    // The file is written through the handle that created it: the name is
    // never opened a second time, so nothing can be swapped in between.
    UniqueKernelHandle file;
    CString created;
    RETURN_IF_FAILED(CreateTempFileHandle(created, namePart, extension, file));
    HRESULT hr = CopyStreamToFile(file.Get(), stream);
    file.Reset();
    if (FAILED(hr)) {
        ::DeleteFileW(created);
        return hr;
    }
    return ComBoundaryAs(E_OUTOFMEMORY, [&]() -> HRESULT {
        path = created;
        return S_OK;
    });
}

HRESULT OpenFileAsStream(const wchar_t* path, IStream** stream) noexcept {
    RETURN_HR_IF(E_POINTER, !stream);
    *stream = nullptr;
    RETURN_HR_IF(E_INVALIDARG, !path || !*path);
    UniqueKernelHandle file(::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    RETURN_HR_IF(HResultFromLastError(), !file.IsValid());
    LARGE_INTEGER size = {};
    RETURN_HR_IF(HResultFromLastError(), !::GetFileSizeEx(file.Get(), &size));
    RETURN_HR_IF(HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE), static_cast<ULONGLONG>(size.QuadPart) > kMaxStreamFile);
    const DWORD total = static_cast<DWORD>(size.QuadPart);

    CComPtr<IStream> result;
    if (total == 0) {
        // A stream of its own making: nothing of a zero-sized block is read.
        RETURN_IF_FAILED(::CreateStreamOnHGlobal(nullptr, TRUE, &result));
        *stream = result.Detach();
        return S_OK;
    }
    UniqueGlobalMemory block;
    block.Reset(::GlobalAlloc(GMEM_MOVEABLE, total));
    RETURN_HR_IF(HResultFromLastError(), !block.Get());
    {
        BYTE* bytes = static_cast<BYTE*>(::GlobalLock(block.Get()));
        RETURN_HR_IF(HResultFromLastError(), !bytes);
        DWORD done = 0;
        HRESULT hr = S_OK;
        while (done < total) {
            DWORD read = 0;
            if (!::ReadFile(file.Get(), bytes + done, total - done, &read, nullptr)) {
                hr = HResultFromLastError();
                break;
            }
            // The file ended before the size it reported: a short read.
            if (read == 0) {
                hr = HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);
                break;
            }
            done += read;
        }
        ::GlobalUnlock(block.Get());
        RETURN_IF_FAILED(hr);
    }
    RETURN_IF_FAILED(::CreateStreamOnHGlobal(block.Get(), TRUE, &result));
    block.Release();  // the stream frees it now
    // The block may be larger than asked for: the stream ends where the file
    // does, so no byte beyond it is ever read.
    ULARGE_INTEGER exact;
    exact.QuadPart = total;
    RETURN_IF_FAILED(result->SetSize(exact));
    *stream = result.Detach();
    return S_OK;
}

HRESULT RunProgram(const wchar_t* programPath, const std::vector<CString>* arguments, bool prepare, CString* output,
                   DWORD* exitCode, DWORD timeoutMs) noexcept {
    if (output) {
        output->Empty();
        return E_NOTIMPL;
    }
    RETURN_HR_IF(E_NOTIMPL, prepare);
    RETURN_HR_IF(E_POINTER, !exitCode);
    RETURN_HR_IF(E_INVALIDARG, !programPath || !*programPath || wcschr(programPath, L'"'));

    // The start call may write into the command line: it gets a copy of its own.
    std::wstring commandLine;
    RETURN_IF_FAILED(ComBoundaryAs(E_OUTOFMEMORY, [&]() -> HRESULT {
        CString line = L"\"";
        line += programPath;
        line += L"\"";
        if (arguments) {
            for (const CString& argument : *arguments) {
                line += L' ';
                AppendQuotedArgument(line, argument);
            }
        }
        commandLine.assign(line.GetString(), static_cast<size_t>(line.GetLength()));
        return S_OK;
    }));

    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started = {};
    // The path is handed over as the program to run: the command line is only
    // what the program reads, never searched for a program name.
    if (!::CreateProcessW(programPath, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &started))
        return HResultFromLastError();
    UniqueKernelHandle process(started.hProcess);
    UniqueKernelHandle thread(started.hThread);

    const DWORD waited = ::WaitForSingleObject(process.Get(), timeoutMs);
    RETURN_HR_IF(HRESULT_FROM_WIN32(WAIT_TIMEOUT), waited == WAIT_TIMEOUT);
    RETURN_HR_IF(HResultFromLastError(), waited != WAIT_OBJECT_0);
    DWORD code = 0;
    RETURN_HR_IF(HResultFromLastError(), !::GetExitCodeProcess(process.Get(), &code));
    *exitCode = code;
    return S_OK;
}

HRESULT QuerySdkPaths(CString& deviceName, CString& rootFolder, CString& toolsFolder) noexcept {
    (void)rootFolder;
    (void)toolsFolder;
    return ComBoundaryAs(E_OUTOFMEMORY, [&]() -> HRESULT {
        std::vector<CString> arguments;
        if (deviceName.IsEmpty()) {
            arguments.push_back(L"-default");
        } else {
            arguments.push_back(L"-info");
            arguments.push_back(deviceName);
        }
        CString output;
        DWORD exitCode = 0;
        RETURN_IF_FAILED(RunProgram(L"devices", &arguments, false, &output, &exitCode));
        // Not reached while RunProgram captures no output.
        return E_NOTIMPL;
    });
}

HRESULT DeletePath(const wchar_t* path) noexcept {
    RETURN_HR_IF(E_INVALIDARG, !path || !*path || !IsFullPath(path) || wcspbrk(path, L"*?"));
    return ComBoundaryAs(E_OUTOFMEMORY, [&]() -> HRESULT {
        // The shell takes a list of paths ended by two NUL characters.
        const int length = static_cast<int>(wcslen(path));
        CString list;
        wchar_t* chars = list.GetBufferSetLength(length + 2);
        wmemcpy(chars, path, static_cast<size_t>(length));
        chars[length] = L'\0';
        chars[length + 1] = L'\0';

        SHFILEOPSTRUCTW operation = {};
        operation.wFunc = FO_DELETE;
        operation.pFrom = chars;
        operation.pTo = nullptr;
        // No undo: the device has no recycle bin and deletes outright, while a
        // desktop shell would only move the item to the user's trash. No error
        // dialog either: the call must never wait for a person.
        operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
        const int result = ::SHFileOperationW(&operation);
        if (result != 0) return HResultFromWin32(result);
        RETURN_HR_IF(E_ABORT, operation.fAnyOperationsAborted);
        return S_OK;
    });
}
