// A small program that the process-launch tests start:
//   helper exit <code>                 ends with <code>
//   helper args <file> [arguments...]  writes the arguments it received, each
//                                      ended by a NUL character (UTF-16), to
//                                      <file> and ends with their number
//   helper sleep <ms>                  sleeps, then ends with 0
// Its arguments are read the way the C runtime and the shell split a
// command line (CommandLineToArgvW).
#include <windows.h>
#include <shellapi.h>

#include <cwchar>
#include <cstdlib>

int main() {
    int count = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!argv || count < 3) return 1000;
    int result = 1001;
    if (wcscmp(argv[1], L"exit") == 0) {
        result = static_cast<int>(wcstoul(argv[2], nullptr, 0));
    } else if (wcscmp(argv[1], L"sleep") == 0) {
        ::Sleep(static_cast<DWORD>(wcstoul(argv[2], nullptr, 10)));
        result = 0;
    } else if (wcscmp(argv[1], L"args") == 0) {
        HANDLE file = ::CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return 1002;
        for (int k = 3; k < count; ++k) {
            DWORD written = 0;
            ::WriteFile(file, argv[k], static_cast<DWORD>((wcslen(argv[k]) + 1) * sizeof(wchar_t)), &written, nullptr);
        }
        ::CloseHandle(file);
        result = count - 3;
    }
    ::LocalFree(argv);
    return result;
}
