// COM doubles that live in a test's own scope (on the stack or as members),
// over interfaces alone: this header needs nothing but Win32, COM and the
// test framework, so that the tests of every layer can use it. Doubles over
// the stub classes of the desktop interfaces include ComDoubles.h instead.
//
// Ownership: `refs` starts at 1, the test's own reference, and a release to
// zero deletes nothing: the test decides when the double goes, and checks
// that the code under test gave back every reference it took (refs back at
// 1) while the double is still there to be read.
//
// Strictness: a double over a stub class of the desktop interfaces derives
// from the stub's strict twin, and the IDispatch operations of StackDispatch
// are strict too: an operation the double does not override fails the
// running test with its name (and answers E_NOTIMPL). A test that expects
// such a call declares it by overriding the operation in its double.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <oaidl.h>

#include <gtest/gtest.h>

#include <type_traits>

namespace testing_support {

// A call that no test expected: a failure of the running test, and
// E_NOTIMPL for the caller, as a stub would answer.
inline HRESULT UnexpectedCall(const char* operation) {
    ADD_FAILURE() << "unexpected call: " << operation;
    return E_NOTIMPL;
}

// The class a double derives from for `TBase`: the base itself when it is an
// interface (every operation is the double's to write); the strict twin for
// a stub class of the desktop interfaces, named by ComDoubles.h. Trap: a
// double over a stub class must see ComDoubles.h, or it derives from the
// stub itself and answers silently.
template <class TBase>
struct StrictStubsOf {
    using type = TBase;
};

// QueryInterface, AddRef and Release over `TBase` (an interface, or a stub
// class of one whose strict twin is used) and the further interfaces `TMore`. QueryInterface answers
// IUnknown always (as TItf); TItf, and IDispatch when TItf is a dispatch
// interface, while `answersItself` holds; anything else only through
// OtherInterface. Every interface handed out carries a new reference.
template <class TBase, class TItf = TBase, class... TMore>
class StackObject : public StrictStubsOf<TBase>::type, public TMore... {
public:
    LONG refs = 1;
    bool answersItself = true;

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (iid == IID_IUnknown || (answersItself && IsOwn(iid)))
            *out = static_cast<TItf*>(this);
        else
            *out = OtherInterface(iid);
        if (!*out) return E_NOINTERFACE;
        ++refs;
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++refs); }
    STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(--refs); }

protected:
    // A further interface of the double, already cast (null: refused). Takes
    // no reference: QueryInterface adds it.
    virtual void* OtherInterface(REFIID) { return nullptr; }

private:
    static bool IsOwn(REFIID iid) {
        if (iid == __uuidof(TItf)) return true;
        if constexpr (std::is_base_of<IDispatch, TItf>::value) return iid == IID_IDispatch;
        return false;
    }
};

// The four IDispatch operations of the dispatch interface `TItf` as
// unexpected calls, and nothing more: it adds no virtual function, so that a
// double whose table must stay the interface's (one called through table
// positions by number) can derive from it. Such a double writes its own
// IUnknown, and overrides the operations it expects.
template <class TItf>
class StrictDispatchOf : public TItf {
public:
    STDMETHODIMP GetTypeInfoCount(UINT*) override { return UnexpectedCall("IDispatch::GetTypeInfoCount"); }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return UnexpectedCall("IDispatch::GetTypeInfo"); }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return UnexpectedCall("IDispatch::GetIDsOfNames");
    }
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return UnexpectedCall("IDispatch::Invoke");
    }
};

// StackObject over a dispatch interface for a double called through its
// methods only: its four IDispatch operations are StrictDispatchOf's
// unexpected calls, over `TBase` (or its strict twin).
template <class TBase, class TItf = TBase, class... TMore>
class StackDispatch
    : public StackObject<StrictDispatchOf<typename StrictStubsOf<TBase>::type>, TItf, TMore...> {};

}  // namespace testing_support
