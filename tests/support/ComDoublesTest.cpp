// The shared doubles are strict: an operation a double does not override
// fails the running test with its name, whichever kind of double it is.
#include "ComDoubles.h"

#include <gtest/gtest-spi.h>

namespace {

using testing_support::StackDispatch;
using testing_support::StackObject;

class TitleDocument : public StackDispatch<CHtmlDocument2Stubs, IHTMLDocument2> {
public:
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

    BSTR url = reinterpret_cast<BSTR>(0xdeadbeef);
    HRESULT hr = S_OK;
    EXPECT_NONFATAL_FAILURE(hr = document.get_URL(&url), "unexpected call: IHTMLDocument2::get_URL");
    EXPECT_EQ(E_NOTIMPL, hr);
    EXPECT_EQ(reinterpret_cast<BSTR>(0xdeadbeef), url) << "the out parameter is left alone";
    EXPECT_NONFATAL_FAILURE(document.get_Script(nullptr), "unexpected call: IHTMLDocument::get_Script");
    EXPECT_NONFATAL_FAILURE(document.Invoke(0, IID_NULL, 0, 0, nullptr, nullptr, nullptr, nullptr),
                            "unexpected call: IDispatch::Invoke");

    StackObject<COleObjectStubs, IOleObject> object;
    EXPECT_NONFATAL_FAILURE(object.Close(OLECLOSE_NOSAVE), "unexpected call: IOleObject::Close");
    EXPECT_EQ(1, object.refs);
}

}  // namespace
