// The built-in pages end to end: each is loaded through its res:// address
// in the HTML view control stand-in, the way the host dialog and the splash
// load them, and must run its scripts without error, find every file it
// refers to in the same module, carry no settings block, and show its text.
#include "BuiltinResourcesTest.h"

#include "HtmlViewControl.h"
#include "LoadedPage.h"
#include "domadapters/WrapFunctions.h"
#include "framework/DialogSettings.h"

#include <functional>
#include <string>
#include <vector>

namespace builtin_resources {
namespace {

using testing_support::Narrow;

// Late-bound calls on the control's own objects.
CComVariant Invoke(IDispatch* object, const wchar_t* name, WORD flags, std::vector<CComVariant> args = {}) {
    CComVariant result;
    if (!object) return result;
    DISPID id = 0;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    if (FAILED(object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id))) return result;
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPPARAMS params = {reversed.empty() ? nullptr : reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, &result, nullptr, nullptr);
    return result;
}
CComPtr<IDispatch> AsDispatch(const CComVariant& value) {
    return CComPtr<IDispatch>(value.vt == VT_DISPATCH ? value.pdispVal : nullptr);
}
std::wstring AsText(const CComVariant& value) {
    return value.vt == VT_BSTR && value.bstrVal ? std::wstring(value.bstrVal) : std::wstring();
}

class BuiltinPage : public loaded_page::LoadedPageTest {
protected:
    BuiltinPage() { m_extraViewStyle = HTMLVIEW_STYLE_DIALOG; }

    // The address that the dialogs build for a built-in page: "res://%s/%s".
    static std::wstring ResourceAddress(const wchar_t* name) { return L"res://" + ModulePath() + L"/" + name; }

    // Navigates the view to a built-in page and waits for it to complete.
    ::testing::AssertionResult Open(const wchar_t* name) { return Navigate(ResourceAddress(name)); }

    CComPtr<IDispatch> Document() { return ControlDocument(); }
    CComPtr<IDispatch> ElementById(const wchar_t* id) { return ControlElement(id); }
    // Every element of the page, in document order.
    std::vector<CComPtr<IDispatch>> AllElements() {
        std::vector<CComPtr<IDispatch>> out;
        CComPtr<IDispatch> all = AsDispatch(Get(Document(), L"all"));
        CComVariant length = Get(all, L"length");
        if (FAILED(length.ChangeType(VT_I4))) return out;
        for (LONG k = 0; k < length.lVal; ++k)
            out.push_back(AsDispatch(Invoke(all, L"item", DISPATCH_METHOD, {CComVariant(k)})));
        return out;
    }
    // Runs script text in the page as the system's script bridge does: a
    // function made by the window's Function constructor, called with the
    // window as `this`.
    HRESULT RunScript(const wchar_t* code, CComVariant* result = nullptr) {
        CComPtr<IDispatch> window = AsDispatch(Get(Document(), L"parentWindow"));
        CComQIPtr<IDispatchEx> ex(window);
        if (!ex) return E_NOINTERFACE;
        DISPID id = 0;
        CComBSTR name(L"Function");
        HRESULT hr = ex->GetDispID(name, fdexNameCaseSensitive, &id);
        if (FAILED(hr)) return hr;
        CComVariant source(code), function;
        DISPPARAMS args = {&source, nullptr, 1, 0};
        hr = ex->InvokeEx(id, LOCALE_USER_DEFAULT, DISPATCH_CONSTRUCT, &args, &function, nullptr, nullptr);
        if (FAILED(hr)) return hr;
        if (function.vt != VT_DISPATCH || !function.pdispVal) return E_UNEXPECTED;
        CComVariant self(static_cast<IDispatch*>(window.p)), value;
        DISPID thisId = DISPID_THIS;
        DISPPARAMS call = {&self, &thisId, 1, 1};
        hr = function.pdispVal->Invoke(DISPID_VALUE, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &call, &value,
                                       nullptr, nullptr);
        if (result) *result = value;
        return hr;
    }
};

// What each built-in page must show and hold.
struct PageRow {
    const wchar_t* name;
    const wchar_t* title;
    const wchar_t* bodyId;
    std::vector<std::pair<const wchar_t*, const wchar_t*>> texts;  // element id -> its text (null: present)
    bool titleButtons;  // the title block with buttons calling button(this, false)
};

const std::vector<PageRow>& Pages() {
    static const std::vector<PageRow> rows = {
        {L"STARTUPSPLASH.HTM", L"Loading", L"startupSplashDialog",
         {{L"dialogTitle", nullptr}, {L"logo", nullptr}, {L"description", L"Loading..."}, {L"loading", nullptr}},
         true},
        {L"CONNECTIONERROR.HTM", L"Internet is down", L"connectionErrorDialog",
         {{L"dialogTitle", nullptr},
          {L"dialogCaption", L"Error"},
          {L"reconnectButton", nullptr},
          {L"description", L"Internet connection is down.\r\nPlease run application after it is restored."}},
         true},
        {L"VIEWDIALOG.HTM", L"", L"COrviViewDialog", {{L"e_close_btn", L"Close"}}, false},
    };
    return rows;
}

TEST_F(BuiltinPage, EachPageLoadsFromItsResourceAddressWithoutScriptErrors) {
    for (size_t i = 0; i < Pages().size(); ++i) {
        const PageRow& page = Pages()[i];
        ASSERT_TRUE(Open(page.name)) << "row " << i << ": " << Narrow(page.name);
        std::vector<std::wstring> errors = ScriptErrors();
        EXPECT_TRUE(errors.empty()) << "row " << i << ": " << (errors.empty() ? "" : Narrow(errors[0]));

        CComPtr<IDispatch> document = Document();
        ASSERT_NE(nullptr, document.p) << "row " << i;
        EXPECT_EQ(ResourceAddress(page.name), AsText(Get(document, L"URL"))) << "row " << i;
        EXPECT_EQ(std::wstring(page.title), AsText(Get(document, L"title"))) << "row " << i;
        CComPtr<IDispatch> body = AsDispatch(Get(document, L"body"));
        EXPECT_EQ(std::wstring(page.bodyId), AsText(Get(body, L"id"))) << "row " << i;
        if (page.titleButtons) {
            EXPECT_EQ(L"dialogSmall", AsText(Get(body, L"className"))) << "row " << i;
        }

        for (const auto& t : page.texts) {
            CComPtr<IDispatch> element = ElementById(t.first);
            ASSERT_NE(nullptr, element.p) << "row " << i << ": #" << Narrow(t.first);
            if (t.second) {
                EXPECT_EQ(std::wstring(t.second), AsText(Get(element, L"innerText"))) << "row " << i;
            }
        }
    }
}

TEST_F(BuiltinPage, TitleButtonsCallTheSharedScriptOfTheSameModule) {
    for (size_t i = 0; i < Pages().size(); ++i) {
        const PageRow& page = Pages()[i];
        if (!page.titleButtons) continue;
        ASSERT_TRUE(Open(page.name)) << "row " << i;
        CComVariant type;
        ASSERT_EQ(S_OK, RunScript(L"return typeof button;", &type)) << "row " << i;
        EXPECT_EQ(L"function", AsText(type)) << "row " << i << ": ./ui.js ran in the page";
        const wchar_t* buttons[] = {L"btnMinimize", L"btnClose"};
        for (const wchar_t* id : buttons) {
            CComPtr<IDispatch> button = ElementById(id);
            ASSERT_NE(nullptr, button.p) << "row " << i << ": #" << Narrow(id);
            EXPECT_EQ(L"titleBtn", AsText(Get(button, L"className"))) << "row " << i;
            std::wstring handler = AsText(Invoke(button, L"getAttribute", DISPATCH_METHOD, {CComVariant(L"onmouseover")}));
            EXPECT_EQ(L"button(this, false)", handler) << "row " << i << ": #" << Narrow(id);
            // The handler as the page runs it, with the button as `this`.
            std::wstring code = L"var b = document.getElementById('" + std::wstring(id) +
                                L"'); return (function () { " + handler + L"; return 'ran'; }).call(b);";
            CComVariant ran;
            EXPECT_EQ(S_OK, RunScript(code.c_str(), &ran)) << "row " << i << ": #" << Narrow(id);
            EXPECT_EQ(L"ran", AsText(ran)) << "row " << i;
        }
        EXPECT_TRUE(ScriptErrors().empty()) << "row " << i;
    }
}

// Turns a page's reference into the name of the resource it loads, as the
// control resolves it against the page's own res:// address; empty when the
// reference leaves the module (absolute, rooted or climbing out).
std::wstring ResourceNameOf(const std::wstring& reference) {
    std::wstring name = reference;
    while (name.compare(0, 2, L"./") == 0) name.erase(0, 2);
    if (name.empty() || name.find(L':') != std::wstring::npos || name[0] == L'/' ||
        name.find(L"..") != std::wstring::npos || name.find(L'/') != std::wstring::npos)
        return std::wstring();
    return name;
}

TEST_F(BuiltinPage, EveryReferenceOfEveryPageResolvesInsideTheModule) {
    struct Expected {
        const wchar_t* page;
        std::vector<const wchar_t*> references;  // as written, in document order
    };
    const Expected rows[] = {
        {L"STARTUPSPLASH.HTM", {L"dialogs.css", L"./ui.js", L"./Logo.gif", L"./Loading.gif"}},
        {L"CONNECTIONERROR.HTM", {L"./dialogs.css", L"./ui.js", L"./Error.gif"}},
        {L"VIEWDIALOG.HTM", {}},
    };
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        ASSERT_TRUE(Open(rows[i].page)) << "row " << i;
        std::vector<std::wstring> references;
        for (const auto& element : AllElements()) {
            for (const wchar_t* attribute : {L"src", L"href"}) {
                std::wstring value =
                    AsText(Invoke(element, L"getAttribute", DISPATCH_METHOD, {CComVariant(attribute)}));
                if (!value.empty()) references.push_back(value);
            }
        }
        ASSERT_EQ(rows[i].references.size(), references.size()) << "row " << i;
        for (size_t k = 0; k < references.size(); ++k) {
            EXPECT_EQ(std::wstring(rows[i].references[k]), references[k]) << "row " << i << " reference " << k;
            std::wstring name = ResourceNameOf(references[k]);
            ASSERT_FALSE(name.empty()) << "row " << i << ": " << Narrow(references[k]) << " stays in the module";
            EXPECT_FALSE(ResourceBytes(name.c_str(), RT_HTML).empty())
                << "row " << i << ": " << Narrow(references[k]) << " names a resource of the module";
        }
    }
    // The style sheet's own reference, against the style sheet's address.
    std::string css = ResourceBytes(L"DIALOGS.CSS", RT_HTML);
    size_t url = css.find("url(");
    ASSERT_NE(std::string::npos, url);
    size_t end = css.find(')', url);
    std::string reference = css.substr(url + 4, end - url - 4);
    std::wstring name = ResourceNameOf(std::wstring(reference.begin(), reference.end()));
    ASSERT_FALSE(name.empty()) << reference;
    EXPECT_FALSE(ResourceBytes(name.c_str(), RT_HTML).empty()) << reference;
}

TEST_F(BuiltinPage, PagesCarryNoSettingsBlockAndTheDefaultBindingsMatchNothingOnTheDialogPages) {
    for (size_t i = 0; i < Pages().size(); ++i) {
        const PageRow& page = Pages()[i];
        ASSERT_TRUE(Open(page.name)) << "row " << i;
        CComPtr<IHTMLDocument2> document;
        ASSERT_EQ(S_OK, WrapDocument(Document(), &document)) << "row " << i;

        CComObject<CTuloDialogSettings>* created = nullptr;
        ASSERT_EQ(S_OK, CTuloDialogSettings::CreateInstance(&created)) << "row " << i;
        CComPtr<ITuloDialogSettings> settings(created);
        ASSERT_EQ(S_OK, settings->put_type(wtCustom)) << "row " << i;
        VARIANT_BOOL found = 0x5a5a;
        EXPECT_EQ(S_FALSE, settings->loadFromDocument(document, &found))
            << "row " << i << ": the head search finds no block and reports no error";
        EXPECT_EQ(VARIANT_FALSE, found) << "row " << i;
        LONG type = -1;
        settings->get_type(&type);
        EXPECT_EQ(wtCustom, type) << "row " << i << ": the settings are left as they were";
        ::SetErrorInfo(0, nullptr);

        // The default settings bind these, all optional; only the plain
        // dialog page has the close button.
        const wchar_t* bound[] = {L"e_window_title", L"e_close_btn", L"e_minimize_btn"};
        for (const wchar_t* id : bound) {
            bool expected = !page.titleButtons && wcscmp(id, L"e_close_btn") == 0;
            EXPECT_EQ(expected, ElementById(id) != nullptr) << "row " << i << ": #" << Narrow(id);
        }
    }
}

}  // namespace
}  // namespace builtin_resources
