// Free functions for temporary files, whole-file streams, module paths and
// external programs. Nothing in the program calls them yet; they are kept
// small and safe for the caller that will.
//
// Every function returns an HRESULT; a failed platform call gives the
// thread's last error as an HRESULT (HResultFromLastError). Files are opened
// through the platform's file calls and closed on every path. An out string
// is emptied first and holds a value only when the result is S_OK.
#pragma once

#include <afx.h>
#include <objidl.h>

#include <vector>

// Attributes of every file these functions create: temporary and not
// content-indexed.
constexpr DWORD kTempFileAttributes = FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// How many fresh random names the temporary-file helpers try before they
// give up with HRESULT_FROM_WIN32(ERROR_FILE_EXISTS).
constexpr int kTempNameAttempts = 16;

// The system's folder for temporary files, with its trailing backslash.
HRESULT GetTempDirectory(CString& directory) noexcept;

// The full path of `module` (null: the program). The buffer grows while the
// path does not fit; E_HANDLE when the system fails without saying why.
HRESULT GetModulePath(HMODULE module, CString& path) noexcept;
// The folder of `module`: its path cut at the last backslash, which goes too.
HRESULT GetModuleDirectory(HMODULE module, CString& directory) noexcept;

// A name in the temporary folder that no file has at the time of the call:
// the folder, then `namePart` (null or empty: a fresh unpredictable name of
// digits), then `extension` (null: ".tmp"). A fixed name part has one
// candidate only: when that file exists the result is
// HRESULT_FROM_WIN32(ERROR_FILE_EXISTS), never a retry of the same name.
// Random names are tried at most kTempNameAttempts times. E_INVALIDARG when
// the name part or extension holds a path separator, a colon or "..".
// The name is only a name: another process may take it before the caller
// creates the file, so create it exclusively (CreateTempFile does).
HRESULT MakeTempFileName(CString& path, const wchar_t* namePart, const wchar_t* extension) noexcept;

// Creates a new temporary file (exclusively: an existing file of the same
// name is never opened or truncated) and closes it. Without `sourcePath`
// the file is empty; with it the file holds a copy of that file. Name part
// and extension as for MakeTempFileName; a random name that another file took
// meanwhile is replaced by a fresh one, at most kTempNameAttempts times.
HRESULT CreateTempFile(CString& path, const wchar_t* sourcePath, const wchar_t* namePart,
                       const wchar_t* extension) noexcept;

// Creates or opens `path` with `creationDisposition` (CREATE_NEW,
// CREATE_ALWAYS, OPEN_EXISTING, OPEN_ALWAYS, TRUNCATE_EXISTING), empties it
// and writes `byteCount` bytes. A write that stores fewer bytes than asked
// fails with HRESULT_FROM_WIN32(ERROR_WRITE_FAULT).
HRESULT WriteBufferToFile(const wchar_t* path, const void* bytes, DWORD byteCount, DWORD creationDisposition) noexcept;

// Empties the open `file` (write access) and copies `stream` into it from the
// stream's start, 1024 bytes at a time, until a read gives fewer than 1024
// bytes. The file handle stays open and owned by the caller.
HRESULT CopyStreamToFile(HANDLE file, IStream* stream) noexcept;

// Creates or opens `path` with `creationDisposition` and copies `stream` into
// it (CopyStreamToFile).
HRESULT SaveStreamToFile(const wchar_t* path, IStream* stream, DWORD creationDisposition) noexcept;

// Copies the file `sourcePath` to `destinationPath` (created or opened with
// `creationDisposition`) through a whole-file stream.
HRESULT CopyFileThroughStream(const wchar_t* sourcePath, const wchar_t* destinationPath,
                              DWORD creationDisposition) noexcept;

// Copies `stream` into a new temporary file (created as CreateTempFile does)
// and gives its path. On failure the file is deleted again and `path` stays
// empty.
HRESULT SaveStreamToTempFile(CString& path, IStream* stream, const wchar_t* namePart,
                             const wchar_t* extension) noexcept;

// Reads the whole file into memory and hands out a stream over it (a new
// reference for the caller; the memory goes with the stream). The stream's
// size is exactly the file's; a file of 0 bytes gives an empty stream. A
// read that ends before the size the file reported fails with
// HRESULT_FROM_WIN32(ERROR_HANDLE_EOF). *stream is null on failure.
HRESULT OpenFileAsStream(const wchar_t* path, IStream** stream) noexcept;

// Starts the program at `programPath` (a full path; it is never searched
// for) with `arguments` (null: none), each passed as exactly one argument
// however it is written (blanks, quotes and backslashes are quoted by the
// rules of the C runtime's command-line parser), and waits for it to end:
// without limit unless `timeoutMs` says otherwise.
// S_OK: the program ran and ended; *exitCode holds its exit code, whatever
// it is (the code of a program is not a system error and is never turned
// into one). A failure is the system's: the program could not be started
// (HRESULT of the start's error), the wait ran out
// (HRESULT_FROM_WIN32(WAIT_TIMEOUT); the program is left running) or failed,
// or the code could not be read; *exitCode is then left as it was.
// With `output` (emptied) or with `prepare` set the result is E_NOTIMPL and
// nothing is started: capturing output and preparing the run are not offered.
// E_POINTER without `exitCode`; E_INVALIDARG for an empty path or one that
// holds a quotation mark.
HRESULT RunProgram(const wchar_t* programPath, const std::vector<CString>* arguments, bool prepare, CString* output,
                   DWORD* exitCode, DWORD timeoutMs = INFINITE) noexcept;

// The SDK's device, root and tools folders as its "devices" command reports
// them. That needs the command's output, which RunProgram does not capture:
// the result is always E_NOTIMPL and nothing is changed.
HRESULT QuerySdkPaths(CString& deviceName, CString& rootFolder, CString& toolsFolder) noexcept;

// Deletes the one file or folder (with its content) at `path`, silently,
// without confirmation or error dialogs, and for good (not into a recycle
// bin). `path` must be a full path
// ("X:\..." or "\\server\share\...") naming exactly one item: wildcards and
// relative paths are refused with E_INVALIDARG, so that nothing beside what
// was named can go. An operation that the shell reports as aborted gives
// E_ABORT.
HRESULT DeletePath(const wchar_t* path) noexcept;
