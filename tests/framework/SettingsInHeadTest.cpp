// The settings markup in a page's head: the markup scan, the two comment
// forms with their trimming and unescaping, the search of the head through
// the desktop HTML interfaces, and loading into a settings object.
#include "TestSupport.h"
#include "tests/domadapters/DesktopDoubles.h"

#include "framework/DialogSettings.h"
#include "framework/SettingsInHead.h"
#include "framework/SettingsMarkup.h"
#include "LinearScaling.h"

#include <memory>
#include <string>
#include <vector>

using namespace desktop_doubles;
using testing_support::Narrow;

namespace {

// The namespace every settings row below declares; a root bound to any other namespace, as in the
// "urn:other" row, is refused.
const std::wstring kNs = L"urn:schemas-tulokit-mixed1.0";
// The text every successful extraction must return: a self-closing prefixed root with one
// attribute, so the rows can compare whole strings.
const std::wstring kMarkup = L"<ui:window xmlns:ui=\"" + kNs + L"\" type=\"custom\"/>";
const std::wstring kEscaped = L"&lt;ui:window xmlns:ui=\"" + kNs + L"\" type=\"custom\"/&gt;";

// The rows show how the scan decides. It skips anything before the first '<' and takes a name with
// at most one prefix. It needs white space right after the name and looks for the supported
// namespace only after it. A text that ends inside the name, such as "<windo" or "<ui:", answers
// false.
TEST(IsSettingsMarkup, Cases) {
    struct Row {
        std::wstring text;
        bool expected;
    };
    const Row rows[] = {
        {L"<window xmlns=\"" + kNs + L"\"/>", true},
        {L"<dialog xmlns=\"" + kNs + L"\"/>", true},
        {L"<ui:window xmlns:ui=\"" + kNs + L"\"/>", true},
        {L" \t\r\n<ui:dialog xmlns:ui=\"" + kNs + L"\">", true},
        {L"var x = 1; <ui:dialog xmlns:ui=\"" + kNs + L"\">", true},  // text before the first '<'
        {L"<wialog xmlns=\"" + kNs + L"\"/>", true},                  // the first letter is not paired
        {L"<window>" + kNs, false},                                    // no blank after the name
        {L"<a:b:window xmlns=\"" + kNs + L"\"/>", false},              // two prefixes
        {L"<ui:window xmlns:ui=\"urn:other\"/>", false},               // no supported namespace
        {L"xmlns=\"" + kNs + L"\" <ui:window />", false},              // namespace only before the name
        {L"<div>" + kNs + L"</div>", false},
        {L"<ui:window ", false},
        {L"<", false},
        {L"", false},
        {L"   ", false},
        {L"<ui:", false},
        {L"<windo", false},
    };
    // sizeof(rows) / sizeof(rows[0]) counts the rows, so a new row is picked up without touching
    // the loop; each message names the row and its text.
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        EXPECT_EQ(rows[i].expected, IsSettingsMarkup(rows[i].text.c_str())) << "row " << i << " " << Narrow(rows[i].text);
    }
    // A null text answers false, the same as an empty one.
    EXPECT_FALSE(IsSettingsMarkup(nullptr));
}

TEST(ExtractSettingsComment, CommentForms) {
    struct Row {
        std::wstring innerHtml;
        HRESULT expected;
        std::wstring markup;
    };
    const Row rows[] = {
        // "/*" ... "*/", escaped or not, surrounding white space ignored.
        {L"/*" + kEscaped + L"*/", S_OK, kMarkup},
        {L"\r\n  /* " + kEscaped + L" */ \n", S_OK, kMarkup},
        {L"/*" + kMarkup + L"*/", S_OK, kMarkup},
        {L"/*&lt;&gt;*/", S_FALSE, L""},
        // "<!--" ... "-->", only when the inner markup begins with it.
        {L"<!--" + kMarkup + L"-->", S_OK, kMarkup},
        {L"<!--\n " + kMarkup + L"\n-->\n", S_OK, kMarkup},
        {L" <!--" + kMarkup + L"-->", S_FALSE, L""},
        {L"<!--" + kEscaped + L"-->", S_FALSE, L""},  // not unescaped in this form
        // Neither form, or no settings markup inside.
        {kMarkup, S_FALSE, L""},
        {L"/*" + kMarkup, S_FALSE, L""},
        {L"<!--" + kMarkup + L"--", S_FALSE, L""},
        {L"/* body { color: red } */", S_FALSE, L""},
        {L"<!-- ordinary comment -->", S_FALSE, L""},
        // Shorter than 7 characters as it comes.
        {L"/**/", S_FALSE, L""},
        {L"<!---->", S_FALSE, L""},
        // Comments shorter than their two markers stay inside the text.
        {L"   /*/   ", S_FALSE, L""},
        {L"<!--->     ", S_FALSE, L""},
        {L"<!-->\t\t\t", S_FALSE, L""},
        {L"/*/\r\n\r\n", S_FALSE, L""},
        {L"       ", S_FALSE, L""},
        {L"", S_FALSE, L""},
    };
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        // The length constructor copies exactly size() characters, so the BSTR's length is the
        // row's length rather than depending on a terminator.
        CComBSTR inner(static_cast<int>(rows[i].innerHtml.size()), rows[i].innerHtml.data());
        CComBSTR markup;
        EXPECT_EQ(rows[i].expected, ExtractSettingsComment(inner, markup)) << "row " << i;
        // A BSTR left null counts as empty text, since the S_FALSE rows need not set markup at
        // all.
        EXPECT_EQ(Narrow(rows[i].markup), Narrow(markup.m_str ? markup.m_str : L"")) << "row " << i;
    }
    CComBSTR markup;
    // A null inner HTML gives S_FALSE, not an error code.
    EXPECT_EQ(S_FALSE, ExtractSettingsComment(nullptr, markup));
}

// A NUL inside the comment does not end the markup: the reader gets all of
// it, and a text that is settings only up to the NUL is not taken as such.
TEST(ExtractSettingsComment, KeepsTheTextAfterANul) {
    // Thirteen characters: the NUL plus the twelve of "<ui:window/>". The explicit count is needed
    // because building from the literal alone would stop at the NUL and leave the string empty.
    const std::wstring tail(L"\0<ui:window/>", 13);
    struct Row {
        std::wstring innerHtml;
        std::wstring markup;
    };
    const Row rows[] = {
        {L"<!--" + kMarkup + tail + L"-->", kMarkup + tail},
        {L"/*" + kEscaped + tail + L"*/", kMarkup + tail},
        {L"/* " + kEscaped + std::wstring(1, L'\0') + L" */", kMarkup + std::wstring(1, L'\0')},
    };
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        // Built with the explicit length so that the embedded NUL and everything after it reach
        // ExtractSettingsComment.
        CComBSTR inner(static_cast<int>(rows[i].innerHtml.size()), rows[i].innerHtml.data());
        CComBSTR markup;
        ASSERT_EQ(S_OK, ExtractSettingsComment(inner, markup)) << "row " << i;
        // Length() counts every character of the BSTR, so matching it shows that the NUL did not
        // cut the returned markup short.
        ASSERT_EQ(rows[i].markup.size(), markup.Length()) << "row " << i;
        EXPECT_TRUE(rows[i].markup == std::wstring(markup.m_str, markup.Length())) << "row " << i;
        // Read whole, the text is not well-formed settings markup.
        CComObject<CTuloDialogSettings>* created = nullptr;
        ASSERT_EQ(S_OK, CTuloDialogSettings::CreateInstance(&created));
        CComPtr<ITuloDialogSettings> settings(created);
        // put_xml reads the whole length, so the text after the NUL leaves the document malformed
        // and the load fails with a syntax error. The error information this leaves is cleared
        // next, so it does not carry into the following row.
        EXPECT_EQ(E_SETTINGS_SYNTAX, settings->put_xml(markup)) << "row " << i;
        ::SetErrorInfo(0, nullptr);
    }
}

// A large escaped comment (a page head of some megabytes): it loads, and the
// work of unescaping it grows with its length.
TEST(ExtractSettingsComment, UnescapingWorkGrowsLinearly) {
    // The wrapped comment as a BSTR, together with the text that extraction must return for it.
    struct Input {
        CComBSTR innerHtml;
        std::wstring markup;
    };
    // Each element adds an escaped "p" tag to the comment and its plain form to the expected text.
    // '&lt;' and '&gt;' are turned back into brackets, while the '&amp;' inside the attribute
    // passes through unchanged, so the large input also checks that '&amp;' is left alone.
    const auto make = [](size_t elements) {
        std::wstring escaped = L"/*&lt;ui:window xmlns:ui=\"urn:schemas-tulokit-mixed1.0\" type=\"popup\"&gt;";
        std::wstring markup = L"<ui:window xmlns:ui=\"urn:schemas-tulokit-mixed1.0\" type=\"popup\">";
        for (size_t i = 0; i < elements; ++i) {
            escaped += L"&lt;p a=\"&amp;\"/&gt;";
            markup += L"<p a=\"&amp;\"/>";
        }
        escaped += L"&lt;/ui:window&gt;*/";
        markup += L"</ui:window>";
        return Input{CComBSTR(static_cast<int>(escaped.size()), escaped.data()), markup};
    };
    constexpr int kFactor = 16;
    // Sixteen times the elements. Linear work should take about 16 times as long on the large
    // input, while work growing with the square of the length would take about 256 times as long.
    const Input small = make(4000), large = make(4000 * kFactor);  // about 2.4 MB as UTF-16
    // Stops the test if the BSTR for the large input could not be allocated.
    ASSERT_NE(nullptr, large.innerHtml.m_str);

    // Both results are checked in full first, so a quick but wrong extraction cannot pass the
    // timing.
    for (const Input* input : {&small, &large}) {
        CComBSTR markup;
        ASSERT_EQ(S_OK, ExtractSettingsComment(input->innerHtml, markup));
        ASSERT_EQ(input->markup.size(), markup.Length());
        EXPECT_TRUE(input->markup == std::wstring(markup.m_str, markup.Length()));
    }
    // run wraps an input in a callable that captures it by reference; small and large stay alive
    // until GrowsLinearly has returned.
    const auto run = [](const Input& input) {
        return [&input] {
            CComBSTR markup;
            ExtractSettingsComment(input.innerHtml, markup);
        };
    };
    // GrowsLinearly is given the two workloads and the factor between their sizes.
    EXPECT_TRUE(linear_scaling::GrowsLinearly(run(small), run(large), kFactor));
}

// A page of doubles: html, head (with children), body.
struct Page {
    // document.all points at the collection of html, head and body. The head's children collection
    // holds the style elements added through AddChild, which childElements owns.
    FakeHtmlDocument document;
    FakeElementCollection all, children;
    // The head's tag is upper case while the others are lower case. The Found rows still succeed
    // and the "header" row does not, so the search matches the head's tag name without regard to
    // case.
    FakeElement html{L"html"}, head{L"HEAD"}, body{L"body"};
    // unique_ptr keeps each element at a fixed address while the vector grows, so the pointer
    // AddChild returns stays valid during later setup.
    std::vector<std::unique_ptr<FakeElement>> childElements;

    // html, head and body are added to all in that order, which is the order the search meets
    // them; the HeadTagFailsThenHead row inserts a broken element in front of them.
    Page() {
        document.all = &all;
        all.Add(html.Dispatch());
        all.Add(head.Dispatch());
        all.Add(body.Dispatch());
        head.children = children.Dispatch();
    }
    // Adds a style element with the given inner HTML to the head. itemAnswer is what the children
    // collection answers when this element is asked for, which lets a row make one child fail.
    FakeElement* AddChild(const std::wstring& innerHtml, HRESULT itemAnswer = S_OK) {
        childElements.emplace_back(new FakeElement(L"style", innerHtml.c_str()));
        children.Add(childElements.back()->Dispatch(), itemAnswer);
        return childElements.back().get();
    }
    // Each double must be back at one reference after the call, so an interface that the code
    // under test took and kept shows up as a higher count for that row.
    void CheckReleased(size_t row) {
        EXPECT_EQ(1, document.refs) << "row " << row;
        EXPECT_EQ(1, all.refs) << "row " << row;
        EXPECT_EQ(1, children.refs) << "row " << row;
        EXPECT_EQ(1, html.refs) << "row " << row;
        EXPECT_EQ(1, head.refs) << "row " << row;
        EXPECT_EQ(1, body.refs) << "row " << row;
        for (auto& child : childElements) EXPECT_EQ(1, child->refs) << "row " << row;
    }
};

// Each Setup changes one thing in an otherwise ordinary page. expected is the search's result, and
// found tells whether kMarkup must come back.
TEST(FindSettingsMarkupInHead, SearchOfTheHead) {
    enum Setup {
        Found,
        SecondChildFound,
        NoHead,
        HeadTagFailsThenHead,
        NoChildren,
        ChildrenFail,
        ChildrenNotACollection,
        ChildrenLengthFails,
        ChildItemFails,
        ChildSkipped,
        AllFails,
        AllLengthFails,
        AllItemFails,
    };
    struct Row {
        Setup setup;
        HRESULT expected;
        bool found;
    };
    const Row rows[] = {
        {Found, S_OK, true},
        {SecondChildFound, S_OK, true},
        {NoHead, S_FALSE, false},
        {HeadTagFailsThenHead, S_OK, true},
        {NoChildren, S_FALSE, false},
        {ChildrenFail, E_ACCESSDENIED, false},
        {ChildrenNotACollection, E_NOINTERFACE, false},
        {ChildrenLengthFails, E_OUTOFMEMORY, false},
        {ChildItemFails, E_UNEXPECTED, false},
        {ChildSkipped, S_OK, true},
        {AllFails, E_ACCESSDENIED, false},
        {AllLengthFails, E_OUTOFMEMORY, false},
        {AllItemFails, E_UNEXPECTED, false},
    };
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        Page page;
        // Declared per iteration so that their counts start fresh. Each is used only by the row
        // that names it, but both are checked after every row.
        FakeElement brokenHead(L"head");
        FakeElement notACollection(L"div");
        switch (rows[i].setup) {
        case Found: page.AddChild(L"<!--" + kMarkup + L"-->"); break;
        case SecondChildFound:
            page.AddChild(L"/* ordinary style */");
            page.AddChild(L"/*" + kEscaped + L"*/");
            break;
        // With no element tagged as the head, the search ends with S_FALSE and no markup.
        case NoHead: page.head.tagName = L"header"; break;
        case HeadTagFailsThenHead:
            // The broken element is put first in all. Its failing tag name is passed over, and the
            // real head after it is still found.
            brokenHead.tagNameAnswer = E_FAIL;
            page.all.entries.insert(page.all.entries.begin(), {brokenHead.Dispatch(), S_OK});
            page.AddChild(L"<!--" + kMarkup + L"-->");
            break;
        case NoChildren: break;
        case ChildrenFail: page.head.childrenAnswer = E_ACCESSDENIED; break;
        case ChildrenNotACollection: page.head.children = notACollection.Dispatch(); break;
        case ChildrenLengthFails: page.children.lengthAnswer = E_OUTOFMEMORY; break;
        // The first child's item call fails. The search returns that failure at once, so the
        // markup in the second child is not reached.
        case ChildItemFails:
            page.AddChild(L"/* ordinary */", E_UNEXPECTED);
            page.AddChild(L"<!--" + kMarkup + L"-->");
            break;
        // Each of the first four entries is passed over in its own way: no object, an element the
        // wrapper cannot take, a failing inner HTML, and a comment too short to hold markup. Only
        // the fifth gives the markup. Unlike a failing item call, none of these ends the search.
        case ChildSkipped: {
            page.children.Add(nullptr);                              // no object
            page.AddChild(L"<!--" + kMarkup + L"-->")->answersPrimary = false;  // cannot be wrapped
            page.AddChild(L"<!--" + kMarkup + L"-->")->innerHtmlAnswer = E_FAIL;
            page.AddChild(L"<!---->");                              // too short
            page.AddChild(L"<!--" + kMarkup + L"-->");
            break;
        }
        // Failures of the document's all collection, of its length or of an item are returned as
        // they are, as the last three rows expect.
        case AllFails: page.document.allAnswer = E_ACCESSDENIED; break;
        case AllLengthFails: page.all.lengthAnswer = E_OUTOFMEMORY; break;
        case AllItemFails: page.all.entries[0].answer = E_UNEXPECTED; break;
        }
        CComBSTR markup;
        // WrapDesktopElement is the wrapper the search applies to each item it gets; an item it
        // cannot wrap is skipped, as the ChildSkipped row shows.
        EXPECT_EQ(rows[i].expected, FindSettingsMarkupInHead(&page.document, markup, WrapDesktopElement))
            << "row " << i;
        EXPECT_EQ(Narrow(rows[i].found ? kMarkup : L""), Narrow(markup.m_str ? markup.m_str : L"")) << "row " << i;
        // Every item call on the children is checked: its first argument has type VT_I4 and its
        // second holds k. So the children are asked for in order from index 0, and none is asked
        // for twice.
        for (size_t k = 0; k < page.children.indexes.size(); ++k) {
            EXPECT_EQ(VT_I4, page.children.names[k].vt) << "row " << i;
            EXPECT_EQ(static_cast<LONG>(k), page.children.indexes[k].lVal) << "row " << i;
        }
        // After every row, the failing ones included, each reference the search took must have
        // been given back.
        page.CheckReleased(i);
        EXPECT_EQ(1, brokenHead.refs) << "row " << i;
        EXPECT_EQ(1, notACollection.refs) << "row " << i;
    }
}

// CreateInstance gives an object with no references; the CComPtr takes the first one.
CComPtr<ITuloDialogSettings> NewSettings() {
    CComObject<CTuloDialogSettings>* created = nullptr;
    EXPECT_EQ(S_OK, CTuloDialogSettings::CreateInstance(&created));
    return CComPtr<ITuloDialogSettings>(created);
}

// The search stops at the first child whose comment holds settings markup, even when that markup
// then fails to load. lastAsked is the last child whose inner HTML may be read.
TEST(LoadSettingsFromDocumentHead, FirstQualifyingChildEndsTheSearch) {
    // A root with no end tag. The scan accepts it as settings markup, but reading it fails with a
    // syntax error.
    const std::wstring malformed = L"<ui:window xmlns:ui=\"" + kNs + L"\" type=\"custom\">";
    struct Row {
        std::vector<std::wstring> children;
        HRESULT expected;
        LONG type;          // the settings' type afterwards
        size_t lastAsked;   // index of the last child whose markup was read
    };
    const Row rows[] = {
        {{L"/* plain */", L"/*" + kEscaped + L"*/", L"<!--" + malformed + L"-->"}, S_OK, wtCustom, 1},
        {{L"<!--" + malformed + L"-->", L"/*" + kEscaped + L"*/"}, E_SETTINGS_SYNTAX, wtUtility, 0},
        {{L"/* plain */", L"<!-- plain -->"}, S_FALSE, wtUtility, 1},
        {{}, S_FALSE, wtUtility, 0},
    };
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        Page page;
        std::vector<FakeElement*> children;
        for (const auto& text : rows[i].children) children.push_back(page.AddChild(text));
        CComPtr<ITuloDialogSettings> settings = NewSettings();
        // The type is set to utility first, so that a load which set the type can be told from no
        // load at all.
        ASSERT_EQ(S_OK, settings->put_type(wtUtility));
        CComBSTR before;
        // The text as written before the call, compared again for the S_FALSE rows to show nothing
        // was loaded.
        ASSERT_EQ(S_OK, settings->get_xml(&before));
        EXPECT_EQ(rows[i].expected, LoadSettingsFromDocumentHead(settings, &page.document, WrapDesktopElement))
            << "row " << i;
        LONG type = -1;
        EXPECT_EQ(S_OK, settings->get_type(&type));
        // Rows that find no markup must leave the object as it was. The type is compared only
        // after a successful load.
        if (rows[i].expected == S_FALSE) {
            CComBSTR after;
            EXPECT_EQ(S_OK, settings->get_xml(&after));
            EXPECT_EQ(Narrow(before.m_str), Narrow(after.m_str)) << "row " << i << ": unchanged";
        } else if (rows[i].expected == S_OK) {
            EXPECT_EQ(rows[i].type, type) << "row " << i;
        }
        for (size_t k = 0; k < children.size(); ++k) {
            // Each child up to lastAsked has its inner HTML read exactly once, and each later
            // child not at all. In the first row, the malformed third child is never reached.
            EXPECT_EQ(k <= rows[i].lastAsked ? 1 : 0, children[k]->innerHtmlCalls) << "row " << i << " child " << k;
        }
        ::SetErrorInfo(0, nullptr);
        // Reference counts are checked for every row, including the one whose load fails.
        page.CheckReleased(i);
    }
}

TEST(LoadFromDocument, GoesToTheHeadSearch) {
    // The settings object's own entry: a document of doubles whose items the
    // element wrapper does not take (they are no control elements) has no
    // head as far as the search can tell.
    Page page;
    page.AddChild(L"<!--" + kMarkup + L"-->");
    CComPtr<ITuloDialogSettings> settings = NewSettings();
    // A marker value, so the check below shows that loadFromDocument wrote VARIANT_FALSE itself.
    VARIANT_BOOL found = 0x5a5a;
    EXPECT_EQ(S_FALSE, settings->loadFromDocument(page.document.Dispatch(), &found));
    EXPECT_EQ(VARIANT_FALSE, found);
    // Items of all were asked for, so the method did run the head search rather than returning
    // early.
    EXPECT_GT(page.all.indexes.size(), 0u) << "the document's elements were searched";
    // With all emptied and its property failing, the failure comes back from loadFromDocument, and
    // a null found pointer is accepted.
    page.all.entries.clear();
    page.document.allAnswer = E_ACCESSDENIED;
    EXPECT_EQ(E_ACCESSDENIED, settings->loadFromDocument(page.document.Dispatch(), nullptr));
    // The counts are checked after both calls.
    page.CheckReleased(0);
}

}  // namespace
