// Iterators over XML node lists and HTML element collections.
#include "StackDoubles.h"
#include "TestSupport.h"

#include <mshtml.h>

#include "framework/IndexIterator.h"

namespace {

// Expectation flag for FakeNodeList::get_length; tests arm it with SET_EXPECT and verify it with
// CHECK_CALLED or CHECK_NOT_CALLED.
DEFINE_EXPECT(get_length);

// IDispatch members that no iterator calls: counted and strict.
template <class Itf>
using UncalledDispatch = testing_support::StackDispatch<Itf>;

// A node list whose length query answers what the test says.
class FakeNodeList : public UncalledDispatch<IXMLDOMNodeList> {
public:
    // Returned by get_length along with `length`, so a row can report a failing query that still
    // writes a length, for example E_UNEXPECTED with 5.
    HRESULT lengthAnswer = S_OK;
    long length = 0;
    // Every index yields null and S_FALSE, which is the missing-item case tested below.
    STDMETHOD(get_item)(long, IXMLDOMNode** item) override { *item = nullptr; return S_FALSE; }
    STDMETHOD(get_length)(long* value) override {
        CHECK_EXPECT(get_length);
        *value = length;
        return lengthAnswer;
    }
    STDMETHOD(nextNode)(IXMLDOMNode**) override { ADD_FAILURE() << "unexpected call"; return E_NOTIMPL; }
    STDMETHOD(reset)() override { ADD_FAILURE() << "unexpected call"; return E_NOTIMPL; }
    STDMETHOD(get__newEnum)(IUnknown**) override { ADD_FAILURE() << "unexpected call"; return E_NOTIMPL; }
};

// An element collection of `count` items, each the collection itself;
// records the arguments of every item call.
class FakeElementCollection : public UncalledDispatch<IHTMLElementCollection> {
public:
    long count = 0;
    // Each item call appends its (vt, lVal) pair for name and for index, in call order.
    std::vector<std::pair<VARTYPE, LONG>> names, indexes;
    STDMETHOD(toString)(BSTR*) override { ADD_FAILURE() << "unexpected call"; return E_NOTIMPL; }
    STDMETHOD(put_length)(LONG) override { ADD_FAILURE() << "unexpected call"; return E_NOTIMPL; }
    STDMETHOD(get_length)(LONG* value) override {
        *value = count;
        return S_OK;
    }
    STDMETHOD(get__newEnum)(IUnknown**) override { ADD_FAILURE() << "unexpected call"; return E_NOTIMPL; }
    STDMETHOD(item)(VARIANT name, VARIANT index, IDispatch** element) override {
        names.emplace_back(name.vt, name.lVal);
        indexes.emplace_back(index.vt, index.lVal);
        *element = this;
        AddRef();
        return S_OK;
    }
    STDMETHOD(tags)(VARIANT, IDispatch**) override { ADD_FAILURE() << "unexpected call"; return E_NOTIMPL; }
};

const CLSID kXmlDocument = CLSID_XmlDomDocument;

// Creation failure returns a null document; a parse failure is only recorded, and the document is
// still returned.
CComPtr<IXMLDOMDocument> LoadDocument(const wchar_t* text) {
    CComPtr<IXMLDOMDocument> document;
    EXPECT_EQ(S_OK, ::CoCreateInstance(kXmlDocument, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IXMLDOMDocument),
                                       reinterpret_cast<void**>(&document)));
    if (!document) return document;
    VARIANT_BOOL parsed = VARIANT_FALSE;
    EXPECT_EQ(S_OK, document->loadXML(CComBSTR(text), &parsed));
    EXPECT_EQ(VARIANT_TRUE, parsed);
    return document;
}

TEST(XmlNodeIterator, WalksThreeItemsThenStaysAtTheEnd) {
    // The three a elements are interleaved with a b, so a correct walk skips b and sees n values
    // 0, 1 and 2 in order.
    CComPtr<IXMLDOMDocument> document = LoadDocument(L"<r><a n='0'/><b/><a n='1'/><a n='2'/></r>");
    ASSERT_TRUE(document);
    CXmlNodeIterator nodes;
    ASSERT_EQ(S_OK, document->getElementsByTagName(CComBSTR(L"a"), nodes.Receive()));
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(S_OK, nodes.MoveNext()) << "item " << i;
        CComPtr<IXMLDOMElement> element;
        ASSERT_EQ(S_OK, nodes.GetCurrentElement(&element)) << "item " << i;
        CComVariant n;
        element->getAttribute(CComBSTR(L"n"), &n);
        ASSERT_EQ(VT_BSTR, n.vt) << "item " << i;
        EXPECT_EQ(std::to_wstring(i), std::wstring(n.bstrVal)) << "item " << i;
    }
    // Past the end, MoveNext keeps answering S_FALSE rather than wrapping around or failing.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(S_FALSE, nodes.MoveNext()) << "call " << i;
}

TEST(XmlNodeIterator, EmptyListAndNoList) {
    CComPtr<IXMLDOMDocument> document = LoadDocument(L"<r><b/></r>");
    ASSERT_TRUE(document);
    CXmlNodeIterator nodes;
    // The sentinel shows that GetCurrentElement writes null even when it fails.
    IXMLDOMElement* element = DEADBEEF_PTR(IXMLDOMElement*);
    EXPECT_EQ(CO_E_NOTINITIALIZED, nodes.GetCurrentElement(&element));  // before any MoveNext
    EXPECT_EQ(nullptr, element);
    // Without a received collection, MoveNext fails with E_NOINTERFACE rather than answering
    // S_FALSE.
    EXPECT_EQ(E_NOINTERFACE, nodes.MoveNext());  // no collection yet
    ASSERT_EQ(S_OK, document->getElementsByTagName(CComBSTR(L"a"), nodes.Receive()));
    EXPECT_EQ(S_FALSE, nodes.MoveNext());
    EXPECT_EQ(S_FALSE, nodes.MoveNext());
    element = DEADBEEF_PTR(IXMLDOMElement*);
    EXPECT_EQ(CO_E_NOTINITIALIZED, nodes.GetCurrentElement(&element));
    EXPECT_EQ(nullptr, element);
}

TEST(XmlNodeIterator, LengthQueries) {
    struct Row {
        HRESULT answer;
        long length;
        HRESULT expected;
        int lengthQueriesOnSecondMove;  // the length is read again only while unknown
    };
    // Row one: a failed query passes its error through and is asked again. Row two: an empty list
    // gives S_FALSE and is asked again. Row three: a length of 1 gives S_OK, and the second move
    // uses the cached length.
    const Row rows[] = {
        {E_UNEXPECTED, 5, E_UNEXPECTED, 1},
        {S_OK, 0, S_FALSE, 1},  // empty: every MoveNext asks again
        {S_OK, 1, S_OK, 0},
    };
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        FakeNodeList list;
        list.lengthAnswer = rows[i].answer;
        list.length = rows[i].length;
        {
            CXmlNodeIterator nodes;
            *nodes.Receive() = &list;
            // Gives the iterator its own reference for the pointer it was handed through Receive.
            list.AddRef();
            SET_EXPECT(get_length);
            EXPECT_EQ(rows[i].expected, nodes.MoveNext()) << "row " << i;
            CHECK_CALLED(get_length);
            if (rows[i].lengthQueriesOnSecondMove) SET_EXPECT(get_length);
            nodes.MoveNext();
            if (rows[i].lengthQueriesOnSecondMove) CHECK_CALLED(get_length);
            else CHECK_NOT_CALLED(get_length);
        }
        EXPECT_EQ(1, list.refs) << "row " << i;  // the iterator released the list
    }
}

TEST(XmlNodeIterator, MissingItemGivesFetchCodeAndNull) {
    FakeNodeList list;
    // The length says 2, but get_item gives nothing, so MoveNext succeeds while fetching the
    // element gives the fetch code S_FALSE and a null.
    list.length = 2;
    CXmlNodeIterator nodes;
    *nodes.Receive() = &list;
    list.AddRef();
    SET_EXPECT(get_length);
    ASSERT_EQ(S_OK, nodes.MoveNext());
    CHECK_CALLED(get_length);
    IXMLDOMElement* element = DEADBEEF_PTR(IXMLDOMElement*);
    EXPECT_EQ(S_FALSE, nodes.GetCurrentElement(&element));
    EXPECT_EQ(nullptr, element);
}

// For each index i, item is called with VT_I4 i as both name and index; the result is then queried
// for the requested interface.
TEST(HtmlCollectionIterator, PassesTheIndexAsNameAndIndex) {
    FakeElementCollection collection;
    collection.count = 3;
    {
        CHtmlCollectionIterator items;
        *items.Receive() = &collection;
        collection.AddRef();
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(S_OK, items.MoveNext()) << "item " << i;
            CComPtr<IDispatch> item;
            EXPECT_EQ(S_OK, items.GetCurrent(IID_IDispatch, reinterpret_cast<void**>(&item))) << "item " << i;
            EXPECT_EQ(static_cast<IDispatch*>(&collection), item.p) << "item " << i;
        }
        EXPECT_EQ(S_FALSE, items.MoveNext());
        ASSERT_EQ(3u, collection.names.size());
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(VT_I4, collection.names[i].first) << "item " << i;
            EXPECT_EQ(i, collection.names[i].second) << "item " << i;
            EXPECT_EQ(VT_I4, collection.indexes[i].first) << "item " << i;
            EXPECT_EQ(i, collection.indexes[i].second) << "item " << i;
        }
        // The item is asked for the interface; a refusal is the answer.
        IUnknown* refused = DEADBEEF_PTR(IUnknown*);
        // The fake implements no IPersist, so the refusal from QueryInterface comes back as is and
        // the output is nulled.
        EXPECT_EQ(E_NOINTERFACE, items.GetCurrent(IID_IPersist, reinterpret_cast<void**>(&refused)));
        EXPECT_EQ(nullptr, refused);
    }
    // Back to 1 once the iterator and every fetched item have been released.
    EXPECT_EQ(1, collection.refs);
}

}  // namespace
