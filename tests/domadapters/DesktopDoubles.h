// Small doubles of the desktop HTML interfaces (what the element and
// collection adapters present): an element collection, elements and a
// document, each counting references; a call of an operation a double does
// not serve fails the test (the strict twins of the stubs). They stand for the adapters in tests of code that uses
// the adapters only through the desktop interfaces.
#pragma once

#include "TestSupport.h"
#include "StrictDesktopStubs.h"

#include <string>
#include <vector>

namespace desktop_doubles {

// IUnknown of a double whose primary interface is Itf; its IDispatch
// operations are StrictDispatchOf's unexpected calls.
template <class Base, class Itf>
class DesktopDouble : public testing_support::StrictDispatchOf<typename testing_support::StrictStubsOf<Base>::type> {
public:
    LONG refs = 1;  // the test's own reference
    bool answersPrimary = true;

    STDMETHOD(QueryInterface)(REFIID iid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (iid == IID_IUnknown || iid == IID_IDispatch || (answersPrimary && iid == __uuidof(Itf))) {
            *ppv = static_cast<Itf*>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
    STDMETHOD_(ULONG, Release)() override { return --refs; }
    IDispatch* Dispatch() { return static_cast<Itf*>(this); }
};

// An element: tag name, inner markup and children, each with its answer.
class FakeElement : public DesktopDouble<CHtmlElementStubs, IHTMLElement> {
public:
    FakeElement(const wchar_t* tag = nullptr, const wchar_t* inner = nullptr) {
        if (tag) tagName = tag;
        if (inner) innerHtml = inner;
        tagNameNull = tag == nullptr;
    }
    std::wstring tagName, innerHtml;
    bool tagNameNull = false;
    HRESULT tagNameAnswer = S_OK, innerHtmlAnswer = S_OK, childrenAnswer = S_OK;
    IDispatch* children = nullptr;  // not owned
    int tagNameCalls = 0, innerHtmlCalls = 0;

    STDMETHOD(get_tagName)(BSTR* name) override {
        ++tagNameCalls;
        if (FAILED(tagNameAnswer)) return tagNameAnswer;
        *name = tagNameNull ? nullptr : ::SysAllocString(tagName.c_str());
        return tagNameAnswer;
    }
    STDMETHOD(get_innerHTML)(BSTR* markup) override {
        ++innerHtmlCalls;
        if (FAILED(innerHtmlAnswer)) return innerHtmlAnswer;
        *markup = ::SysAllocStringLen(innerHtml.data(), static_cast<UINT>(innerHtml.size()));
        return innerHtmlAnswer;
    }
    STDMETHOD(get_children)(IDispatch** out) override {
        if (FAILED(childrenAnswer)) return childrenAnswer;
        *out = children;
        if (children) children->AddRef();
        return childrenAnswer;
    }
};

// An element collection: its items in order (null: no object at that index),
// with a chosen answer per item and for its length.
class FakeElementCollection : public DesktopDouble<CHtmlElementCollectionStubs, IHTMLElementCollection> {
public:
    struct Entry {
        IDispatch* object;  // not owned; may be null
        HRESULT answer;
    };
    std::vector<Entry> entries;
    HRESULT lengthAnswer = S_OK;
    std::vector<VARIANT> names, indexes;  // what each item call received (VT_I4 only)

    void Add(IDispatch* object, HRESULT answer = S_OK) { entries.push_back({object, answer}); }

    STDMETHOD(get_length)(LONG* length) override {
        if (FAILED(lengthAnswer)) return lengthAnswer;
        *length = static_cast<LONG>(entries.size());
        return lengthAnswer;
    }
    STDMETHOD(item)(VARIANT name, VARIANT index, IDispatch** out) override {
        names.push_back(name);
        indexes.push_back(index);
        *out = nullptr;
        if (index.vt != VT_I4 || index.lVal < 0 || index.lVal >= static_cast<LONG>(entries.size())) return E_INVALIDARG;
        const Entry& entry = entries[index.lVal];
        if (FAILED(entry.answer)) return entry.answer;
        *out = entry.object;
        if (entry.object) entry.object->AddRef();
        return entry.answer;
    }
};

// A document: its `all` collection.
class FakeHtmlDocument : public DesktopDouble<CHtmlDocument2Stubs, IHTMLDocument2> {
public:
    IHTMLElementCollection* all = nullptr;  // not owned
    HRESULT allAnswer = S_OK;
    STDMETHOD(get_all)(IHTMLElementCollection** out) override {
        if (FAILED(allAnswer)) return allAnswer;
        *out = all;
        if (all) all->AddRef();
        return allAnswer;
    }
};

// The wrap function of the doubles: an item is an element when it answers
// IHTMLElement itself.
inline HRESULT WrapDesktopElement(IUnknown* object, IHTMLElement** element) {
    if (!object) return E_POINTER;
    return object->QueryInterface(IID_IHTMLElement, reinterpret_cast<void**>(element));
}

}  // namespace desktop_doubles
