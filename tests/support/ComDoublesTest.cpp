// The shared doubles are strict: an operation a double does not override
// fails the running test with its name, whichever kind of double it is.
#include "ComDoubles.h"

#include <gtest/gtest-spi.h>

namespace {

using testing_support::StackDispatch;
using testing_support::StackObject;

// A double that declares only get_title; IHTMLDocument2's other operations come from the strict
// twin of CHtmlDocument2Stubs. That includes the ones it inherits from IHTMLDocument and
// IDispatch, so calling them fails the test.
class TitleDocument : public StackDispatch<CHtmlDocument2Stubs, IHTMLDocument2> {
public:
    // Hands out a fresh BSTR, which the caller frees with SysFreeString.
    STDMETHODIMP get_title(BSTR* title) override {
        *title = ::SysAllocString(L"declared");
        return S_OK;
    }
};

TEST(StrictDoubles, AnUnexpectedCallFailsWithItsName) {
    TitleDocument document;
    BSTR title = nullptr;
    EXPECT_EQ(S_OK, document.get_title(&title)) << "a declared call answers as declared";
    ::SysFreeString(title);

    // Preset to a sentinel so the later check can show that the strict operation wrote nothing
    // through the out pointer.
    BSTR url = reinterpret_cast<BSTR>(0xdeadbeef);
    HRESULT hr = S_OK;
    // The assignment sits inside the macro so the HRESULT of the failing call is kept for the next
    // check. The macro catches the failure raised in the running test and matches its message
    // against the text.
    EXPECT_NONFATAL_FAILURE(hr = document.get_URL(&url), "unexpected call: IHTMLDocument2::get_URL");
    EXPECT_EQ(E_NOTIMPL, hr);
    EXPECT_EQ(reinterpret_cast<BSTR>(0xdeadbeef), url) << "the out parameter is left alone";
    // get_Script is declared by IHTMLDocument, IHTMLDocument2's base, so the message names the
    // declaring interface and not the double's.
    EXPECT_NONFATAL_FAILURE(document.get_Script(nullptr), "unexpected call: IHTMLDocument::get_Script");
    EXPECT_NONFATAL_FAILURE(document.Invoke(0, IID_NULL, 0, 0, nullptr, nullptr, nullptr, nullptr),
                            "unexpected call: IDispatch::Invoke");

    // A StackObject double over a plain interface fails in the same way as a dispatch double.
    StackObject<COleObjectStubs, IOleObject> object;
    EXPECT_NONFATAL_FAILURE(object.Close(OLECLOSE_NOSAVE), "unexpected call: IOleObject::Close");
    // The failed call neither takes nor drops a reference, so the count stays at the one the stack
    // object starts with.
    EXPECT_EQ(1, object.refs);
}

// A double over a table of its own: the strict IDispatch part adds nothing to
// the table, so the positions after IDispatch's stay the double's.
class TableDouble : public testing_support::StrictDispatchOf<IDispatch> {
public:
    STDMETHODIMP QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    // IUnknown fills positions 0 to 2 and IDispatch fills 3 to 6, so the first virtual declared
    // here lands at 7.
    virtual HRESULT STDMETHODCALLTYPE Position7() { return S_FALSE; }
};
static_assert(sizeof(testing_support::StrictDispatchOf<IDispatch>) == sizeof(void*),
              "the strict IDispatch part is one table pointer, with no member of its own");

TEST(StrictDoubles, DoublesOverInterfacesAndTablesAreStrictToo) {
    TableDouble table;
    using Position7Fn = HRESULT(STDMETHODCALLTYPE*)(void*);
    // Reads the object's first pointer as its table, takes entry 7 and calls it with the object as
    // `this`. S_FALSE shows that the entry is Position7.
    EXPECT_EQ(S_FALSE, reinterpret_cast<Position7Fn>((*reinterpret_cast<void***>(&table))[7])(&table))
        << "position 7 is the double's own";
    UINT count = 0xdeadbeef;
    EXPECT_NONFATAL_FAILURE(table.GetTypeInfoCount(&count), "unexpected call: IDispatch::GetTypeInfoCount");
    EXPECT_EQ(0xdeadbeefu, count);

    // QueryInterface for IID_IDispatch hands back the double itself and takes a reference, so refs
    // goes from 1 to 2.
    StackDispatch<IDispatch> sink;
    IDispatch* held = nullptr;
    EXPECT_EQ(S_OK, sink.QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&held)));
    EXPECT_EQ(static_cast<IDispatch*>(&sink), held);
    EXPECT_EQ(2, sink.refs);
    // Gives the reference back (2 to 1); the final check shows the failing call between leaves it
    // at 1.
    if (held) held->Release();
    EXPECT_NONFATAL_FAILURE(sink.GetIDsOfNames(IID_NULL, nullptr, 0, 0, nullptr),
                            "unexpected call: IDispatch::GetIDsOfNames");
    EXPECT_EQ(1, sink.refs);
}

}  // namespace
