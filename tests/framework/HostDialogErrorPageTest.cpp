// The host dialog's connection-error page: a page whose check fails is
// replaced by the error page (built-in or an address) without a message box;
// an error page that itself fails, or is not an acceptable address, ends in
// one navigation-error message box and is never loaded again from its own
// failure; an unreadable errorDialogURI falls back to the message box.
#include "HostTestSupport.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace host_test;
using testing_support::MessageBoxes;
using testing_support::Narrow;

namespace {

bool EndsWith(const std::wstring& text, const std::wstring& end) {
    return text.size() >= end.size() && _wcsicmp(text.c_str() + text.size() - end.size(), end.c_str()) == 0;
}

size_t CountEnding(const std::vector<std::wstring>& addresses, const std::wstring& end) {
    return static_cast<size_t>(
        std::count_if(addresses.begin(), addresses.end(), [&](const std::wstring& a) { return EndsWith(a, end); }));
}

LoopbackRoute Status(int status, const std::string& body) {
    LoopbackRoute route;
    route.status = status;
    route.body = body;
    return route;
}

// A host whose UI settings cannot give their errorDialogURI.
class UnreadableSettings : public IDispatchImpl<ITuloUISettings>, public CComObjectRootEx<CComMultiThreadModel> {
public:
    BEGIN_COM_MAP(UnreadableSettings)
        COM_INTERFACE_ENTRY(ITuloUISettings)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()
    STDMETHOD(get_splashScreenURI)(BSTR* value) override {
        *value = ::SysAllocString(L"");
        return S_OK;
    }
    STDMETHOD(put_splashScreenURI)(BSTR) override { return E_NOTIMPL; }
    STDMETHOD(get_errorDialogURI)(BSTR* value) override {
        *value = nullptr;
        return E_ACCESSDENIED;
    }
    STDMETHOD(put_errorDialogURI)(BSTR) override { return E_NOTIMPL; }
    STDMETHOD(get_dialogSettingsDefault)(BSTR* value) override {
        *value = nullptr;
        return S_OK;
    }
    STDMETHOD(put_dialogSettingsDefault)(BSTR) override { return E_NOTIMPL; }
};

class HostOfUnreadableSettings : public IDispatchImpl<ITuloHost>, public CComObjectRootEx<CComMultiThreadModel> {
public:
    BEGIN_COM_MAP(HostOfUnreadableSettings)
        COM_INTERFACE_ENTRY(ITuloHost)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()
    HRESULT FinalConstruct() {
        CComObject<UnreadableSettings>* settings = nullptr;
        HRESULT hr = CComObject<UnreadableSettings>::CreateInstance(&settings);
        if (SUCCEEDED(hr)) m_settings = settings;
        return hr;
    }
    STDMETHOD(get_application)(IDispatch** value) override {
        *value = nullptr;
        return S_OK;
    }
    STDMETHOD(put_application)(IDispatch*) override { return S_OK; }
    STDMETHOD(get_isEmulation)(VARIANT_BOOL* value) override {
        *value = VARIANT_FALSE;
        return S_OK;
    }
    STDMETHOD(get_uiSettings)(ITuloUISettings** value) override { return m_settings.CopyTo(value); }
    STDMETHOD(get_userAgentProperties)(BSTR* value) override {
        *value = nullptr;
        return S_OK;
    }
    STDMETHOD(put_userAgentProperties)(BSTR) override { return S_OK; }
    STDMETHOD(run)(BSTR, BSTR) override { return E_NOTIMPL; }

private:
    CComPtr<ITuloUISettings> m_settings;
};

}  // namespace

using HostErrorPageTest = HostTest;

TEST_F(HostErrorPageTest, FailedPageIsReplacedByTheErrorPage) {
    LoopbackServer server(std::map<std::string, LoopbackRoute>{
        {"/missing.htm", Status(404, Page("", "<p>not found</p>"))},
        {"/error.htm", Status(200, Page("", "<p id=\"error\">error page</p>"))},
    });
    ASSERT_TRUE(server.Started());
    const std::wstring errorAddress = server.Url("/error.htm");
    const struct {
        const wchar_t* errorPage;
        std::wstring loaded;  // how the error page's address ends
    } rows[] = {
        {L"CONNECTIONERROR.HTM", L"/CONNECTIONERROR.HTM"},
        {errorAddress.c_str(), L"/error.htm"},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        SetUiSettings(L"STARTUPSPLASH.HTM", rows[i].errorPage, L"");
        TestHostDialog dialog(m_host);
        dialog.SetUrl(server.Url("/missing.htm").c_str());
        std::wstring tulo;
        DriveModal([&] { dialog.DoModal(); },
                   [&] {
                       if (dialog.completes.empty() || !EndsWith(dialog.completes.back(), rows[i].loaded)) return true;
                       tulo = EvaluateText(dialog, L"typeof window.tulo.host");
                       dialog.EndDialog(IDOK);
                       return false;
                   });
        ASSERT_FALSE(dialog.errors.empty()) << "row " << i;
        EXPECT_EQ(404, dialog.errors[0].status) << "row " << i;
        EXPECT_TRUE(EndsWith(dialog.errors[0].address, L"/missing.htm")) << "row " << i;
        EXPECT_EQ(1u, CountEnding(dialog.beforeNavigates, rows[i].loaded)) << "row " << i << ": loaded once";
        EXPECT_EQ(L"object", tulo) << "row " << i << ": the error page is one of the program's pages";
        EXPECT_LT(0u, dialog.shows) << "row " << i << ": the window was shown";
        EXPECT_TRUE(MessageBoxes().empty()) << "row " << i << ": no message box";
        MessageBoxes().clear();
    }
}

TEST_F(HostErrorPageTest, ErrorPageThatFailsShowsOneMessageBoxAndIsNotLoadedAgain) {
    LoopbackServer server(std::map<std::string, LoopbackRoute>{
        {"/missing.htm", Status(404, Page("", "<p>not found</p>"))},
        {"/error-missing.htm", Status(404, Page("", "<p>error page not found</p>"))},
    });
    ASSERT_TRUE(server.Started());
    const std::wstring missingError = server.Url("/error-missing.htm");
    const RefusedLoopbackPort refused;
    const std::wstring unreachable = refused.Url("/error.htm");
    const struct {
        const char* name;
        std::wstring errorPage;
        std::wstring loadedEnding;  // empty: the error page is never navigated to
    } rows[] = {
        {"error page answering 404", missingError, L"/error-missing.htm"},
        {"error page on a port where nothing listens", unreachable, L"/error.htm"},
        {"built-in page that does not exist", L"NOSUCHPAGE.HTM", L"/NOSUCHPAGE.HTM"},
        {"error page address refused", L"http:/x", L""},
        {"relative error page address", L"./error.htm", L""},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        SetUiSettings(L"", rows[i].errorPage.c_str(), L"");
        MessageBoxes().clear();
        TestHostDialog dialog(m_host);
        dialog.SetUrl(server.Url("/missing.htm").c_str());
        ULONGLONG settleUntil = 0;
        DriveModal([&] { dialog.DoModal(); },
                   [&] {
                       if (MessageBoxes().empty()) return true;
                       // Whatever else would follow the box gets its time.
                       if (!settleUntil) settleUntil = ::GetTickCount64() + 2500;
                       if (::GetTickCount64() < settleUntil) return true;
                       dialog.EndDialog(IDOK);
                       return false;
                   });
        ASSERT_EQ(1u, MessageBoxes().size()) << rows[i].name;
        EXPECT_EQ(static_cast<UINT>(MB_ICONEXCLAMATION), MessageBoxes()[0].type & MB_ICONMASK) << rows[i].name;
        if (rows[i].loadedEnding.empty()) {
            EXPECT_EQ(1u, dialog.beforeNavigates.size()) << rows[i].name << ": nothing but the start page";
        } else {
            EXPECT_EQ(1u, CountEnding(dialog.beforeNavigates, rows[i].loadedEnding))
                << rows[i].name << ": the error page is loaded once";
        }
        EXPECT_LE(dialog.beforeNavigates.size(), 2u) << rows[i].name;
    }
    // The server saw the failing error page requested once by the view and
    // once by its check (a POST, refused, and the GET that confirms it),
    // never more.
    size_t posts = 0, gets = 0;
    for (const LoopbackRequest& request : server.Requests()) {
        if (request.path != "/error-missing.htm") continue;
        if (request.verb == "POST") ++posts;
        else if (request.verb == "GET") ++gets;
        else ADD_FAILURE() << request.verb;
    }
    EXPECT_EQ(posts, 1u) << "the check's POST";
    EXPECT_EQ(gets, 2u) << "the view's load and the check's confirming GET";
}

TEST_F(HostErrorPageTest, UnreadableErrorPageSettingFallsBackToTheMessageBox) {
    LoopbackServer server(std::map<std::string, LoopbackRoute>{
        {"/missing.htm", Status(404, Page("", "<p>not found</p>"))},
    });
    ASSERT_TRUE(server.Started());
    CComObject<HostOfUnreadableSettings>* object = nullptr;
    ASSERT_EQ(S_OK, CComObject<HostOfUnreadableSettings>::CreateInstance(&object));
    CComPtr<ITuloHost> host(object);
    {
        TestHostDialog dialog(host);
        EXPECT_EQ(nullptr, dialog.GetSplash());
        CString value = L"stale";
        EXPECT_EQ(E_ACCESSDENIED, dialog.GetUiSettingsUri(kUiSettingsErrorPage, value));
        EXPECT_TRUE(value.IsEmpty());
        dialog.SetUrl(server.Url("/missing.htm").c_str());
        ULONGLONG settleUntil = 0;
        DriveModal([&] { dialog.DoModal(); },
                   [&] {
                       if (MessageBoxes().empty()) return true;
                       if (!settleUntil) settleUntil = ::GetTickCount64() + 1500;
                       if (::GetTickCount64() < settleUntil) return true;
                       dialog.EndDialog(IDOK);
                       return false;
                   });
        ASSERT_EQ(1u, MessageBoxes().size());
        EXPECT_EQ(static_cast<UINT>(MB_ICONEXCLAMATION), MessageBoxes()[0].type & MB_ICONMASK);
        EXPECT_EQ(1u, dialog.beforeNavigates.size()) << "nothing navigated after the failure";
    }
}
