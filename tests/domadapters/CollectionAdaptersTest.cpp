// The collection adapters: over the collections of pages loaded in the
// control stand-in, and over a positional double for the positions of each
// layout and the control's failures.
#include "ControlDoubles.h"
#include "LoadedPage.h"
#include "SlotDouble.h"
#include "domadapters/CollectionAdapters.h"
#include "domadapters/WrapFunctions.h"

#include <string>

using control_doubles::FakeControlObject;
using control_doubles::Identity;
using loaded_page::LoadedPageTest;
using slot_double::SlotCall;
using slot_double::SlotDouble;

namespace {

// kLegacy picks the slot positions the positional tests expect. Length and item are 7 and 8 in the
// legacy layout, and 15 and 16 otherwise. SlotDouble's recorded positions are compared with these
// values.
constexpr bool kLegacy = TargetPlatform::kLegacyControlLayout;
constexpr int kLength = kLegacy ? 7 : 15;
constexpr int kItem = kLegacy ? 8 : 16;

// It answers IHtmlViewCollection queries, so WrapElementCollection and WrapFramesCollection accept
// it as a control collection. Each call's answer comes from whatever onSlot handler the test
// installs.
struct CollectionDouble : SlotDouble {
    CollectionDouble() { answers = {__uuidof(IHtmlViewCollection)}; }
};

}  // namespace

// LoadedPageTest loads real markup into the control, so these tests wrap the control's actual
// collections rather than a double.
class CollectionAdaptersOnAPage : public LoadedPageTest {};

TEST_F(CollectionAdaptersOnAPage, AllCollectionOfAPage) {
    // The page has nine elements: html, head, title, body, p, p, i, div and b. The name "twice" is
    // carried by two of them: the second p through its id and the i through its name.
    Load(L"<html><head><title>T</title></head><body><p id=one>1</p><p id=twice>2</p><i name=twice id=second>3</i>"
         L"<div><b id=nested>4</b></div></body></html>");
    CComPtr<IDispatch> all = ControlProperty(ControlDocument(), L"all");
    ASSERT_NE(all, nullptr);
    CComPtr<IHTMLElementCollection> collection;
    ASSERT_EQ(S_OK, WrapElementCollection(all, &collection));

    LONG count = -1;
    EXPECT_EQ(S_OK, collection->get_length(&count));
    // The adapter's count must equal the control's own late-bound "length" property read straight
    // from the unwrapped collection.
    EXPECT_EQ(Get(all, L"length").lVal, count);
    EXPECT_EQ(9, count) << "html head title body p p i div b";

    // Items are the control's own objects, by id, by position and by name
    // with an index; a name of several elements gives the control's collection.
    struct Row {
        // name and index become item's two VARIANTs by value; an empty index asks for a single
        // element.
        CComVariant name, index;
        const wchar_t* id;  // the element expected, or null for none
    } rows[] = {
        {CComVariant(L"one"), CComVariant(), L"one"},
        {CComVariant(L"nested"), CComVariant(), L"nested"},
        {CComVariant(4), CComVariant(), L"one"},
        {CComVariant(L"twice"), CComVariant(1), L"second"},
        {CComVariant(L"missing"), CComVariant(), nullptr},
    };
    // The position row traces document order: html 0, head 1, title 2, body 3, so index 4 is the
    // first p, id "one". Name "twice" with index 1 selects the second of its two elements, the i
    // with id "second".
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        // The sentinel shows whether item wrote its out slot at all; even the "missing" row must
        // overwrite it with null.
        IDispatch* item = DEADBEEF_PTR(IDispatch*);
        EXPECT_EQ(S_OK, collection->item(rows[i].name, rows[i].index, &item)) << "row " << i;
        CComPtr<IDispatch> held;
        // Only a pointer item actually wrote is attached, so each iteration releases its reference
        // and the sentinel is never released.
        held.Attach(item == DEADBEEF_PTR(IDispatch*) ? nullptr : item);
        EXPECT_NE(DEADBEEF_PTR(IDispatch*), item) << "row " << i;
        if (rows[i].id) {
            // IUnknown identities are compared, not raw pointers, because the item may arrive
            // through a different interface pointer of the same element.
            EXPECT_EQ(Identity(ControlElement(rows[i].id)), Identity(held)) << "row " << i;
            EXPECT_FALSE(CComQIPtr<IHTMLElement>(held)) << "row " << i << ": not an adapter";
        } else {
            EXPECT_EQ(nullptr, item) << "row " << i;
        }
    }
    CComPtr<IDispatch> several;
    EXPECT_EQ(S_OK, collection->item(CComVariant(L"twice"), CComVariant(), &several));
    EXPECT_EQ(2, Get(several, L"length").lVal) << "the control's collection of both";

    CComBSTR text;
    EXPECT_EQ(S_OK, collection->toString(&text));
    EXPECT_STREQ(L"Object", text);

    // The "enumerator" is a second adapter over the same control collection.
    CComPtr<IUnknown> enumerator;
    // Three checks establish this: the identity differs from collection, there is no IEnumVARIANT,
    // and the length equals the first adapter's count.
    ASSERT_EQ(S_OK, collection->get__newEnum(&enumerator));
    CComQIPtr<IHTMLElementCollection> second(enumerator);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(Identity(collection), Identity(second));
    EXPECT_FALSE(CComQIPtr<IEnumVARIANT>(enumerator));
    LONG secondCount = 0;
    EXPECT_EQ(S_OK, second->get_length(&secondCount));
    EXPECT_EQ(count, secondCount);

    // For tags, the sentinel surviving shows that a failed call leaves the caller's out pointer
    // untouched.
    IDispatch* tagged = DEADBEEF_PTR(IDispatch*);
    EXPECT_EQ(E_NOTIMPL, collection->tags(CComVariant(L"p"), &tagged));
    EXPECT_EQ(DEADBEEF_PTR(IDispatch*), tagged);
    EXPECT_EQ(E_NOTIMPL, collection->put_length(2));
}

// A page without frames still has a frames collection. Its length is 0, and item(0) succeeds with
// an empty VT_DISPATCH rather than failing.
TEST_F(CollectionAdaptersOnAPage, FramesOfAPageWithoutFrames) {
    Load(L"<html><body><p id=a>a</p></body></html>");
    CComPtr<IDispatch> frames = ControlProperty(ControlDocument(), L"frames");
    ASSERT_NE(frames, nullptr);
    CComPtr<IHTMLFramesCollection2> collection;
    ASSERT_EQ(S_OK, WrapFramesCollection(frames, &collection));
    LONG count = -1;
    EXPECT_EQ(S_OK, collection->get_length(&count));
    EXPECT_EQ(0, count);
    // result starts as a string, so the vt check proves item replaced the caller's old value.
    CComVariant index(0), result(L"old");
    EXPECT_EQ(S_OK, collection->item(&index, &result));
    EXPECT_EQ(VT_DISPATCH, result.vt);
    EXPECT_EQ(nullptr, result.pdispVal);
}

// Each adapter call must reach this layout's slot exactly once, pass its arguments through, and
// return the control's HRESULT unchanged.
TEST(CollectionAdapterPositions, LengthAndItemOfThisLayout) {
    CollectionDouble control;
    // The double hands out frame from item. added is only checked for its reference count at the
    // end.
    FakeControlObject frame, added;
    {
        CComPtr<IHTMLElementCollection> elements;
        CComPtr<IHTMLFramesCollection2> frames;
        ASSERT_EQ(S_OK, WrapElementCollection(control.Unknown(), &elements));
        ASSERT_EQ(S_OK, WrapFramesCollection(control.Unknown(), &frames));

        // Length: the out pointer and the answer pass unchanged.
        LONG count = -1;
        // The handler writes 5 through the out pointer it received, so 5 reaching count proves
        // that pointer was the caller's own. Returning S_FALSE checks that a success code other
        // than S_OK passes back unchanged.
        control.onSlot = [&](const SlotCall& call) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(&count), call.args[0]);
            *reinterpret_cast<LONG*>(call.args[0]) = 5;
            return S_FALSE;
        };
        EXPECT_EQ(S_FALSE, elements->get_length(&count));
        EXPECT_EQ(5, count);
        EXPECT_EQ(S_FALSE, frames->get_length(&count));
        // Each adapter hits the length slot once; in the non-legacy layout, for example, the
        // positions are {15, 15}.
        EXPECT_EQ((std::vector<int>{kLength, kLength}), control.Positions());
        // The record is cleared so the empty check below proves a null out pointer is rejected
        // before any control call.
        control.calls.clear();
        EXPECT_EQ(E_POINTER, elements->get_length(nullptr));
        EXPECT_EQ(E_POINTER, frames->get_length(nullptr));
        EXPECT_TRUE(control.calls.empty());

        // Item: bitwise copies of the caller's values; the result comes
        // back as the control gave it. An object the control hands out
        // together with a failure is released, not passed on.
        struct ItemRow {
            HRESULT answer;
            bool handsOut;  // the control stores an object (with a reference) in the out slot
        };
        // The rows are: success; failure with nothing handed out; and two failures where the
        // control still stores a referenced object that the adapter must drop.
        const ItemRow itemRows[] = {
            {S_OK, true},
            {static_cast<HRESULT>(0x80041234), false},
            {static_cast<HRESULT>(0x80041234), true},
            {E_OUTOFMEMORY, true},
        };
        ItemRow current = itemRows[0];
        // These are shallow copies of the VARIANTs the control received; they are never cleared
        // and are compared only by field.
        VARIANT seenName, seenIndex;
        uintptr_t seenOut = 0;
        control.onSlot = [&](const SlotCall& call) {
            seenName = *reinterpret_cast<VARIANT*>(call.args[0]);
            seenIndex = *reinterpret_cast<VARIANT*>(call.args[1]);
            seenOut = call.args[2];
            if (current.handsOut) {
                // This AddRef plays the control's reference for the caller, so refs shows which
                // side ends up owning frame.
                frame.AddRef();
                *reinterpret_cast<IDispatch**>(call.args[2]) = &frame;
            }
            return current.answer;
        };
        CComVariant name(L"box"), index(2);
        for (size_t row = 0; row < std::size(itemRows); ++row) {
            current = itemRows[row];
            const HRESULT a = current.answer;
            control.calls.clear();
            IDispatch* item = DEADBEEF_PTR(IDispatch*);
            EXPECT_EQ(a, elements->item(name, index, &item)) << "row " << row;
            EXPECT_EQ(std::vector<int>{kItem}, control.Positions()) << "row " << row;
            EXPECT_EQ(VT_BSTR, seenName.vt) << "row " << row;
            EXPECT_EQ(name.bstrVal, seenName.bstrVal) << "row " << row << ": the caller's string itself";
            EXPECT_EQ(VT_I4, seenIndex.vt) << "row " << row;
            EXPECT_EQ(2, seenIndex.lVal) << "row " << row;
            // The elements adapter gives the control a slot of its own, so it can inspect the
            // answer before anything reaches item.
            EXPECT_NE(reinterpret_cast<uintptr_t>(&item), seenOut) << "row " << row << ": a local slot";
            EXPECT_EQ(SUCCEEDED(a) ? static_cast<IDispatch*>(&frame) : nullptr, item) << "row " << row;
            // frame starts at 1 for the test. A handed-out object makes 2; on success item keeps
            // it, on failure the adapter releases it back to 1. The second row never raises it.
            EXPECT_EQ(SUCCEEDED(a) ? 2 : 1, frame.refs) << "row " << row << ": only the caller's item holds it";
            // Releasing the caller's reference returns frame to 1 before the next row.
            if (item) item->Release();

            control.calls.clear();
            CComVariant result(L"held before");
            EXPECT_EQ(a, frames->item(&index, &result)) << "row " << row;
            EXPECT_EQ(std::vector<int>{kItem}, control.Positions()) << "row " << row;
            EXPECT_EQ(VT_EMPTY, seenName.vt) << "row " << row << ": no name";
            EXPECT_EQ(2, seenIndex.lVal) << "row " << row;
            // Unlike item on elements, item on frames hands the control the address inside the
            // caller's result directly.
            EXPECT_EQ(reinterpret_cast<uintptr_t>(&result.pdispVal), seenOut) << "row " << row;
            // On failure the caller sees VT_EMPTY rather than the old string, because result is
            // cleared before the control writes into it.
            EXPECT_EQ(SUCCEEDED(a) ? VT_DISPATCH : VT_EMPTY, result.vt) << "row " << row << ": cleared before the call";
            if (SUCCEEDED(a)) {
                EXPECT_EQ(static_cast<IDispatch*>(&frame), result.pdispVal) << "row " << row;
            } else {
                EXPECT_EQ(nullptr, result.pdispVal) << "row " << row;
            }
            EXPECT_EQ(SUCCEEDED(a) ? 2 : 1, frame.refs) << "row " << row << ": only the caller's result holds it";
            // Clear releases frame on success, restoring its count to 1 for the next row.
            result.Clear();
        }
        // Null out or index pointers fail with E_POINTER, and calls stays empty to show the
        // control is never called.
        control.calls.clear();
        CComVariant result;
        EXPECT_EQ(E_POINTER, elements->item(name, index, nullptr));
        EXPECT_EQ(E_POINTER, frames->item(nullptr, &result));
        EXPECT_EQ(E_POINTER, frames->item(&index, nullptr));
        EXPECT_TRUE(control.calls.empty());
        EXPECT_EQ(E_POINTER, elements->toString(nullptr));
        EXPECT_EQ(E_POINTER, elements->get__newEnum(nullptr));
    }
    // Once both adapters are released at the end of the scope, every double must be back at the
    // test's single reference.
    EXPECT_EQ(1, control.refs);
    EXPECT_EQ(1, frame.refs);
    EXPECT_EQ(1, added.refs);
}

// Items added with AddItem make get_length count the adapter's own list instead of asking the
// control, while item still goes to the control.
TEST(CollectionAdapterItems, AddedItemsCountWithoutTheControl) {
    CollectionDouble control;
    FakeControlObject added;
    // Only the length slot writes 7; any other call succeeds without writing its out slot.
    control.onSlot = [](const SlotCall& call) {
        if (call.position == kLength) *reinterpret_cast<LONG*>(call.args[0]) = 7;
        return S_OK;
    };
    {
        CComPtr<IHTMLElementCollection> elements;
        CElementCollectionAdapter* elementsAdapter = nullptr;
        // CreateDomAdapter also returns the concrete adapter, which AddItem needs because AddItem
        // is not on the desktop interface.
        ASSERT_EQ(S_OK, CreateDomAdapter<CElementCollectionAdapter>(control.Unknown(), &elements.p, &elementsAdapter));
        CComPtr<IHTMLFramesCollection2> frames;
        CFramesCollectionAdapter* framesAdapter = nullptr;
        ASSERT_EQ(S_OK, CreateDomAdapter<CFramesCollectionAdapter>(control.Unknown(), &frames.p, &framesAdapter));
        LONG count = 0;
        EXPECT_EQ(S_OK, elements->get_length(&count));
        EXPECT_EQ(7, count) << "the control's count while the list is empty";

        // A null item is refused, but duplicates are accepted: added goes into frames twice, so
        // frames counts 2.
        EXPECT_EQ(E_INVALIDARG, elementsAdapter->AddItem(nullptr));
        EXPECT_EQ(S_OK, elementsAdapter->AddItem(&added));
        EXPECT_EQ(S_OK, framesAdapter->AddItem(&added));
        EXPECT_EQ(S_OK, framesAdapter->AddItem(&added));
        control.calls.clear();
        EXPECT_EQ(S_OK, elements->get_length(&count));
        EXPECT_EQ(1, count);
        EXPECT_EQ(S_OK, frames->get_length(&count));
        EXPECT_EQ(2, count);
        EXPECT_TRUE(control.calls.empty()) << "the list's count, without the control";
        IDispatch* item = nullptr;
        EXPECT_EQ(S_OK, elements->item(CComVariant(0), CComVariant(), &item));
        EXPECT_EQ(std::vector<int>{kItem}, control.Positions()) << "item still asks the control";
        // added starts at 1. Three successful AddItem calls, one in elements and two in frames,
        // make 4, so each list entry holds its own reference.
        EXPECT_EQ(4, added.refs);
    }
    EXPECT_EQ(1, control.refs);
    EXPECT_EQ(1, added.refs);
}
