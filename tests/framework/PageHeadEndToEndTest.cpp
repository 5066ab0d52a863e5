// End to end: the document adapter's body search and the settings search of
// the page head, on pages of the control stand-in.
#include "LoadedPage.h"

#include "domadapters/WrapFunctions.h"
#include "framework/DialogSettings.h"

using loaded_page::LoadedPageTest;

namespace {

class PageHead : public LoadedPageTest {
protected:
    CComPtr<IHTMLDocument2> Document() {
        CComPtr<IHTMLDocument2> document;
        EXPECT_EQ(S_OK, WrapDocument(ControlDocument(), &document));
        return document;
    }
};

TEST_F(PageHead, BodyOfARealPage) {
    Load(L"<html><head><title>t</title></head><body id=b><div>x</div></body></html>");
    CComPtr<IHTMLDocument2> document = Document();
    ASSERT_NE(nullptr, document.p);
    CComPtr<IHTMLElement> body;
    ASSERT_EQ(S_OK, document->get_body(&body));
    CComBSTR tag, id;
    EXPECT_EQ(S_OK, body->get_tagName(&tag));
    // Compared case-insensitively, since the tag name may come back in either case.
    EXPECT_EQ(0, _wcsicmp(tag, L"body"));
    body->get_id(&id);
    EXPECT_STREQ(L"b", id.m_str);
}

TEST_F(PageHead, SettingsCommentForms) {
    const wchar_t* ns = L"urn:schemas-tulokit-mixed1.0";
    std::wstring markup = std::wstring(L"<ui:window xmlns:ui=\"") + ns + L"\" type=\"custom\"/>";
    std::wstring escaped = std::wstring(L"&lt;ui:window xmlns:ui=\"") + ns + L"\" type=\"custom\"/&gt;";
    std::wstring malformed = std::wstring(L"<ui:window xmlns:ui=\"") + ns + L"\" type=\"custom\">";
    std::wstring normal = std::wstring(L"<ui:dialog xmlns:ui=\"") + ns + L"\" type=\"normal\"/>";
    struct Row {
        std::wstring head;
        HRESULT expected;
    };
    const Row rows[] = {
        {L"<title>t</title><style>/*" + escaped + L"*/</style>", S_OK},
        {L"<title>t</title><style>\n  /* " + escaped + L" */\n</style>", S_OK},
        {L"<title>t</title><style><!--" + markup + L"--></style>", S_OK},
        {L"<title>t</title><style> <!--" + markup + L"--></style>", S_FALSE},
        {L"<title>t</title><style>/* body {} */</style>", S_FALSE},
        {L"<title>t</title>", S_FALSE},
        // The first child with settings markup ends the search.
        {L"<style>/*" + escaped + L"*/</style><style><!--" + normal + L"--></style>", S_OK},
        {L"<style><!--" + malformed + L"--></style><style>/*" + escaped + L"*/</style>", E_SETTINGS_SYNTAX},
    };
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        std::wstring page = L"<html><head>" + rows[i].head + L"</head><body>b</body></html>";
        Load(page.c_str());
        CComObject<CTuloDialogSettings>* created = nullptr;
        ASSERT_EQ(S_OK, CTuloDialogSettings::CreateInstance(&created));
        CComPtr<ITuloDialogSettings> settings(created);
        // The sentinel shows that `found` is written; every row expects VARIANT_FALSE.
        VARIANT_BOOL found = 0x5a5a;
        EXPECT_EQ(rows[i].expected, settings->loadFromDocument(Document(), &found)) << "row " << i;
        EXPECT_EQ(VARIANT_FALSE, found) << "row " << i;
        LONG type = -1;
        settings->get_type(&type);
        // The type becomes wtCustom only for rows that load with S_OK; every other row leaves it
        // at wtAuto.
        EXPECT_EQ(rows[i].expected == S_OK ? wtCustom : wtAuto, type) << "row " << i;
        ::SetErrorInfo(0, nullptr);
    }
}

}  // namespace
