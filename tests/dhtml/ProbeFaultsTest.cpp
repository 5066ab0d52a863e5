// The dialog's URL check against a server that misbehaves: a reset before or
// in the middle of the answer, a body that never ends, a status line that is
// no HTTP, huge headers, a redirect to itself. Each load ends within a
// bounded time with at most one NavigateError (none for an answer that
// began well), and leaves nothing behind: no COM object, no control object,
// no kernel handle that grows from one round to the next.
// winsock2 before windows.h.
#include "MisbehavingServer.h"

#include "DialogFixture.h"

#include <string>
#include <vector>

using namespace dialog_fixture;

namespace {

struct Status {
    ULONG code;
    LONG value;
};

// The recording dialog, also keeping what its URL check reports.
class ProbeDialog : public RecordingDialog {
public:
    std::vector<Status> statuses;
    void OnUrlCheckStatus(ULONG code, LONG value, LPCWSTR text) override {
        statuses.push_back({code, value});
        RecordingDialog::OnUrlCheckStatus(code, value, text);
    }
    size_t Count(ULONG code) const {
        size_t count = 0;
        for (const Status& s : statuses)
            if (s.code == code) ++count;
        return count;
    }
    bool Has(ULONG code) const { return Count(code) != 0; }
    std::string Dump() const {
        std::string out;
        for (const Status& s : statuses) {
            char line[48];
            snprintf(line, sizeof(line), " %lu:0x%lx", static_cast<unsigned long>(s.code), static_cast<unsigned long>(s.value));
            out += line;
        }
        return out;
    }
};

// The process's kernel handles, counted in the system's handle table (the
// process's own handle count answers 0 under Wine).
LONG ProcessHandles() {
    typedef LONG(NTAPI * QueryFunction)(ULONG, PVOID, ULONG, PULONG);
    static const auto query = reinterpret_cast<QueryFunction>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    if (!query) return -1;
    struct Entry {
        PVOID object;
        ULONG_PTR processId;
        ULONG_PTR handle;
        ULONG access;
        USHORT backTrace;
        USHORT type;
        ULONG attributes;
        ULONG reserved;
    };
    struct Table {
        ULONG_PTR count;
        ULONG_PTR reserved;
        Entry entries[1];
    };
    constexpr ULONG kExtendedHandleInformation = 64;
    constexpr LONG kLengthMismatch = static_cast<LONG>(0xC0000004);
    std::vector<BYTE> buffer(1 << 20);
    for (int attempt = 0; attempt < 8; ++attempt) {
        ULONG needed = 0;
        const LONG status = query(kExtendedHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
        if (status == kLengthMismatch) {
            buffer.resize(std::max<size_t>(needed + 65536, buffer.size() * 2));
            continue;
        }
        if (status != 0) return -1;
        const auto* table = reinterpret_cast<const Table*>(buffer.data());
        LONG mine = 0;
        for (ULONG_PTR k = 0; k < table->count; ++k)
            if (table->entries[k].processId == ::GetCurrentProcessId()) ++mine;
        return mine;
    }
    return -1;
}

class ProbeFaultsTest : public DialogTest {};

TEST_F(ProbeFaultsTest, EachFaultEndsInAtMostOneNavigateErrorAndLeavesNothing) {
    struct Row {
        const char* name;
        ServerFault fault;
        bool endless;         // the body never ends: the check is still under way when the window goes
        size_t errorsAtMost;  // NavigateError events
        LONG status;          // not 0: exactly one NavigateError, with this status
    };
    const Row rows[] = {
        {"reset before the answer", ServerFault::ResetBeforeAnswer, false, 1, 0},
        {"reset in the middle of the answer", ServerFault::ResetMidResponse, false, 1, 0},
        {"endless slow body", ServerFault::EndlessSlowBody, true, 0, 0},
        {"garbage status line", ServerFault::GarbageStatusLine, false, 1, 0},
        {"huge headers", ServerFault::HugeHeaders, false, 1, 0},
        {"redirect loop", ServerFault::RedirectLoop, false, 1, static_cast<LONG>(INET_E_REDIRECT_FAILED)},
    };
    constexpr int kRounds = 3;
    constexpr DWORD kBoundMs = 20000;
    // Handles that a round may add once (caches of the network library);
    // growth beyond this from round to round is a leak.
    constexpr LONG kHandleSlack = 4;
    const LONG locksAtStart = testing_support::Module().GetLockCount();

    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(testing::Message() << "row " << i << " (" << row.name << ")");
        LONG handlesAfterFirstRound = -1, handles = -1;
        for (int round = 0; round < kRounds; ++round) {
            {
                LoopbackServer server(MisbehavingResponder(row.fault), 60000);
                ASSERT_TRUE(server.Started());
                ProbeDialog dialog;
                ASSERT_TRUE(Open(dialog));
                const ULONGLONG started = ::GetTickCount64();
                ASSERT_EQ(S_OK, dialog.Navigate(server.Url("/page.htm").c_str()));
                const bool settled = testing_support::PumpUntil(
                    [&] {
                        if (dialog.Has(UrlCheckStatusStopped)) return true;
                        // The check never reads the body, so the end of a body
                        // (or a reset within it) may never show: an answer
                        // that came, with time for a failure to follow, is
                        // the check's outcome too.
                        return dialog.Has(UrlCheckStatusResponse) && ::GetTickCount64() - started > 1500;
                    },
                    kBoundMs);
                EXPECT_TRUE(settled) << "round " << round << ": the check neither ended nor was answered within "
                                     << kBoundMs << " ms;" << dialog.Dump();
                Pump(300);  // reports that come late
                EXPECT_LE(dialog.errors.size(), row.errorsAtMost) << "round " << round << ":" << dialog.Dump();
                if (row.status) {
                    ASSERT_EQ(dialog.errors.size(), 1u) << "round " << round << ":" << dialog.Dump();
                    EXPECT_EQ(dialog.errors[0].status, row.status) << "round " << round;
                }
                if (row.endless) {
                    EXPECT_FALSE(dialog.Has(UrlCheckStatusStopped)) << "round " << round << ":" << dialog.Dump();
                }
                if (row.fault == ServerFault::RedirectLoop) {
                    // The check's own redirects (the control's page load
                    // follows its own, and is no part of the check).
                    EXPECT_EQ(dialog.Count(BINDSTATUS_REDIRECTING), kMaxUrlCheckRedirects + 1) << "round " << round;
                }
                // The window goes while an endless answer still flows; the
                // server stops after it.
                dialog.DestroyWindow();
                server.Stop();
            }
            EXPECT_TRUE(testing_support::PumpUntil(
                [&] { return testing_support::Module().GetLockCount() == locksAtStart; }, 10000))
                << "round " << round << ": module lock count " << testing_support::Module().GetLockCount()
                << ", at start " << locksAtStart;
            Pump(200);
            handles = ProcessHandles();
            if (round == 0) handlesAfterFirstRound = handles;
        }
        ASSERT_GT(handlesAfterFirstRound, 0) << "the handle table can be read";
        EXPECT_LE(handles, handlesAfterFirstRound + kHandleSlack)
            << "kernel handles grew from " << handlesAfterFirstRound << " to " << handles << " over " << kRounds - 1
            << " further rounds";
    }
}

}  // namespace
