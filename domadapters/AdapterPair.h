// The shared lifetime of a partner pair of adapters (document with
// document-3, element with element-2).
//
// The two adapters of a pair hold counted references to each other (the
// partner, and where the inner object is the partner, the inner object and
// its caches); left alone that cycle would keep both alive for ever. The
// object root below breaks it. Its rules, each kept in AdapterPair.cpp:
//
// 1. One thread. Adapters live on the user-interface thread: they are
//    created, called and released there only. Their counts change
//    atomically, but the teardown reads both partners' counts and reference
//    slots without a lock; it holds only because no other thread touches
//    either partner meanwhile.
// 2. What counts as a reference from the partner: one of the partner's
//    reference slots (inner object, partner, the two caches) that holds one
//    of this adapter's own interfaces. Nothing else of the partner counts.
// 3. Linking: at creation, and only when each partner holds at least one
//    such reference on the other (a partner created over this adapter). A
//    partner that the control answered itself is not linked: the adapter
//    then lives by plain counting.
// 4. Teardown: at every release of a linked adapter, when each partner's
//    count equals the references that the other holds on it, neither is
//    held from outside. Then the partner's references on this adapter are
//    dropped without a release (they are the whole of its count, which is
//    set to 0), this adapter's references on the partner are released
//    (which destroys the partner), and the release returns 0 (which
//    destroys this adapter). So each partner stays valid while either is
//    held from outside, and both go, with their inner objects, once neither
//    is.
// 5. No dangling link: a linked adapter whose count reaches 0 anyway, and
//    one that is destroyed, unlink both partners first.
#pragma once

#include <atlcom.h>

// The object root of a partner adapter.
class CAdapterPairRoot : public CComObjectRootEx<CComMultiThreadModel> {
public:
    ULONG InternalRelease() noexcept;

protected:
    CAdapterPairRoot() noexcept = default;
    ~CAdapterPairRoot();

    // Ties the lifetimes of `a` and `b` when each holds references on the other.
    static void LinkPair(CAdapterPairRoot* a, CAdapterPairRoot* b) noexcept;

    // True when `p` is one of this adapter's own interfaces.
    virtual bool IsOwnInterface(const void* p) const noexcept = 0;
    // The members that hold a reference (CComPtr storage), for counting and
    // for dropping the pair's references on itself.
    static constexpr int kMaxReferenceSlots = 4;
    virtual int ReferenceSlots(IUnknown** slots[kMaxReferenceSlots]) noexcept = 0;

private:
    ULONG CountReferencesInto(const CAdapterPairRoot* target) noexcept;

    CAdapterPairRoot* m_pair = nullptr;  // not a reference: the link of the pair
};

// True when `p` is the address of one of the own interfaces of `object`,
// whose class declared `entries`.
bool AtlMapHasOwnInterface(const void* object, const AtlInterfaceEntry* entries, const void* p) noexcept;
