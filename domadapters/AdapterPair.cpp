// The counting of the partner pairs; its rules are at the top of AdapterPair.h.
#include "domadapters/AdapterPair.h"

// Rule 2: which interfaces are an adapter's own (its interface map's own entries).
bool AtlMapHasOwnInterface(const void* object, const AtlInterfaceEntry* entries, const void* p) noexcept {
    const BYTE* base = static_cast<const BYTE*>(object);
    for (const AtlInterfaceEntry* entry = entries; entry->iid || entry->func; ++entry) {
        if (!entry->func && base + entry->data == p) return true;
    }
    return false;
}

// Rule 5: a destroyed adapter leaves no link behind.
CAdapterPairRoot::~CAdapterPairRoot() {
    if (m_pair) m_pair->m_pair = nullptr;
}

// Rule 3.
void CAdapterPairRoot::LinkPair(CAdapterPairRoot* a, CAdapterPairRoot* b) noexcept {
    if (!a || !b || a == b) return;
    if (a->CountReferencesInto(b) == 0 || b->CountReferencesInto(a) == 0) return;
    a->m_pair = b;
    b->m_pair = a;
}

// Rule 2.
ULONG CAdapterPairRoot::CountReferencesInto(const CAdapterPairRoot* target) noexcept {
    IUnknown** slots[kMaxReferenceSlots];
    const int count = ReferenceSlots(slots);
    ULONG references = 0;
    for (int i = 0; i < count; ++i) {
        if (*slots[i] && target->IsOwnInterface(*slots[i])) ++references;
    }
    return references;
}

// Rules 4 and 5; rule 1 is what lets it read both partners without a lock.
ULONG CAdapterPairRoot::InternalRelease() noexcept {
    const ULONG count = CComObjectRootEx<CComMultiThreadModel>::InternalRelease();
    CAdapterPairRoot* partner = m_pair;
    if (!partner) return count;
    if (count == 0) {
        // Unreachable while the partner holds its references; never leave a
        // dangling link behind.
        partner->m_pair = nullptr;
        m_pair = nullptr;
        return 0;
    }
    const ULONG fromPartner = partner->CountReferencesInto(this);
    const ULONG intoPartner = CountReferencesInto(partner);
    if (count != fromPartner || static_cast<ULONG>(partner->m_dwRef) != intoPartner) return count;

    // Neither partner is held from outside: take the pair apart. The
    // partner's references on this adapter are dropped by hand (they are the
    // whole count left), then this adapter's references on the partner are
    // released, which destroys it; returning 0 destroys this adapter.
    m_pair = nullptr;
    partner->m_pair = nullptr;
    IUnknown** slots[kMaxReferenceSlots];
    int n = partner->ReferenceSlots(slots);
    for (int i = 0; i < n; ++i) {
        if (*slots[i] && IsOwnInterface(*slots[i])) *slots[i] = nullptr;
    }
    m_dwRef = 0;

    IUnknown* toRelease[kMaxReferenceSlots];
    int released = 0;
    n = ReferenceSlots(slots);
    for (int i = 0; i < n; ++i) {
        if (*slots[i] && partner->IsOwnInterface(*slots[i])) {
            toRelease[released++] = *slots[i];
            *slots[i] = nullptr;
        }
    }
    for (int i = 0; i < released; ++i) toRelease[i]->Release();
    return 0;
}
