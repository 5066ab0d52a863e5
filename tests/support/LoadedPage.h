// A page loaded in the HTML view control stand-in (htmlview.dll beside the
// test program): the view inside a plain host window, markup loaded through
// the control's test export, and the control's own objects of the page
// reached late-bound, ready to be wrapped. The fixture checks that the test
// left no object of the control alive beyond those it said were kept.
#pragma once

#include "TestSupport.h"

#include <dispex.h>

#include <functional>
#include <string>
#include <vector>

namespace loaded_page {

class LoadedPageTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Loads `markup` as the view's page and waits for it to complete.
    void Load(const wchar_t* markup);
    // Navigates the view to `address` through the browser and waits for the
    // page to complete; the records (alerts, script errors) are cleared
    // before, so that the page's own stay.
    ::testing::AssertionResult Navigate(const std::wstring& address);

    // The control's objects of the current page (null when missing).
    CComPtr<IDispatch> ControlDocument();
    CComPtr<IDispatch> ControlWindow();
    CComPtr<IDispatch> ControlElement(const wchar_t* id);
    CComPtr<IDispatch> ControlProperty(IDispatch* object, const wchar_t* name);
    // A late-bound property of any object (VT_EMPTY when it cannot be read).
    static CComVariant Get(IDispatch* object, const wchar_t* name);

    // Raises event `dispid` on the element with the given id (S_FALSE
    // without an advised sink).
    HRESULT FireEvent(const wchar_t* id, LONG dispid);
    // Makes the next late-bound call on the control object `object` fault
    // with an access violation (E_INVALIDARG for an object not the control's).
    HRESULT FaultOnNextCall(IUnknown* object);
    // The page's alerts since the records were cleared, oldest first.
    std::vector<std::wstring> Alerts();
    // The script errors since the records were cleared, oldest first.
    std::vector<std::wstring> ScriptErrors();
    void ClearRecords();
    // Pumps messages until `done()` holds or the time runs out.
    static bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs);

    // Styles the view gets beside child and visible (set before SetUp).
    DWORD m_extraViewStyle = WS_CLIPSIBLINGS;

    HWND m_host = nullptr;
    HWND m_view = nullptr;
    CComPtr<IDispatch> m_browser;

private:
    LONG m_liveAtStart = 0;
};

}  // namespace loaded_page
