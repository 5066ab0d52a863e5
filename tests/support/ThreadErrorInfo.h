// The thread's error information (SetErrorInfo, GetErrorInfo) as the tests of
// a COM boundary set it before a call and take it after: what the call left
// there, or that it left nothing. Needs nothing but COM, base/Owners.h and
// the test framework.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <string>

#include "base/Owners.h"

namespace testing_support {

// Makes a record of `iid` and `description` the thread's error information,
// in place of what was there. A record COM cannot make fails the running test.
inline void SetThreadErrorInfo(REFIID iid, const wchar_t* description) {
    ComPtr<ICreateErrorInfo> create;
    ASSERT_EQ(S_OK, ::CreateErrorInfo(create.Receive()));
    create->SetGUID(iid);
    create->SetDescription(const_cast<LPOLESTR>(description));
    ComPtr<IErrorInfo> info;
    ASSERT_EQ(S_OK, create->QueryInterface(IID_IErrorInfo, info.ReceiveVoid()));
    ASSERT_EQ(S_OK, ::SetErrorInfo(0, info.Get()));
}

// Leaves the thread without error information.
inline void ClearThreadErrorInfo() { ::SetErrorInfo(0, nullptr); }

// The thread's error information as a call left it.
struct TakenErrorInfo {
    bool present = false;  // there was a record
    GUID iid = GUID_NULL;
    std::wstring description;  // empty when the record has none
};

// Takes the thread's error information: the thread has none afterwards.
inline TakenErrorInfo TakeThreadErrorInfo() {
    TakenErrorInfo taken;
    ComPtr<IErrorInfo> info;
    if (::GetErrorInfo(0, info.Receive()) != S_OK || !info) return taken;
    taken.present = true;
    info->GetGUID(&taken.iid);
    UniqueBstr text;
    if (SUCCEEDED(info->GetDescription(text.Receive())) && text)
        taken.description.assign(text.Get(), ::SysStringLen(text.Get()));
    return taken;
}

}  // namespace testing_support
