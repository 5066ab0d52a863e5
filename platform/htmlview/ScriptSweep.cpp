// The sweep of a closing page's script objects.
//
// The engine never collects objects caught in closure cycles, and with them
// it would keep whatever they refer to outside the page (the host, the
// control's objects) for the life of the process. So when a page closes, the
// script objects that only the page holds are emptied. Which ones those are:
//  - the page's objects: objects of the page's own engine reachable from the
//    page's roots (its global variables and the values stored on its window,
//    document, elements and collections);
//  - minus those held outside the page: reachable from an object outside the
//    page (the host, another page's objects, a dialog's) through the
//    properties that object shows: IDispatchEx enumeration or the property
//    reads of its type information. What those objects reach stays intact.
#include "HtmlObjects.h"

#include <map>
#include <utility>

namespace htmlview {
namespace {

constexpr size_t kMaxObjects = 20000;    // bounds the sweep of a huge page
constexpr int kOutsideDepth = 2;         // how far outside objects are followed

// The object a value holds (by value or by reference), lent while the value
// lasts; null for anything else.
IDispatch* ObjectIn(const UniqueVariant& value) {
    if (value.Type() == VT_DISPATCH) return value->pdispVal;
    if (value.Type() == (VT_DISPATCH | VT_BYREF) && value->ppdispVal) return *value->ppdispVal;
    return nullptr;
}

IUnknown* IdentityOf(IDispatch* object, ComPtr<IUnknown>& holder) {
    if (FAILED(object->QueryInterface(IID_IUnknown, holder.ReceiveVoid()))) return nullptr;
    return holder.Get();
}

class Sweep {
public:
    Sweep(DocumentObject& document, ScriptHost& scripts) : m_document(document), m_scripts(scripts) {}

    void Run() {
        if (FAILED(m_scripts.Evaluate(
                L"(function(v){if(!(v instanceof Object))return 0;return typeof v=='function'?2:1;})",
                m_classifier.Receive())) ||
            !ObjectIn(m_classifier))
            return;
        CollectRoots();
        Walk();
        // Outside objects found on the way may themselves lead to further ones.
        for (size_t k = 0; k < m_outside.size() && m_nodes.size() < kMaxObjects; ++k) {
            ExploreOutside(k);
            Walk();
        }
        PropagateHeld();
        for (Node& node : m_nodes)
            if (!node.held) Empty(node);
    }

private:
    struct Node {
        ComPtr<IDispatchEx> object;
        bool function = false;
        bool held = false;
        std::vector<size_t> children;
    };
    struct Outside {
        ComPtr<IDispatch> object;
        int depth;
    };
    static constexpr size_t kNone = static_cast<size_t>(-1);

    void CollectRoots() {
        std::vector<UniqueVariant> roots;
        m_document.CopyExpandoValues(roots);
        if (WindowObject* window = m_document.Window()) window->CopyExpandoValues(roots);
        for (Scriptable* member : m_document.PageObjects()) member->CopyExpandoValues(roots);
        for (const UniqueVariant& root : roots) {
            if (root.Type() == VT_DISPATCH && root->pdispVal) Visit(root->pdispVal, false, 0);
        }
        if (IDispatchEx* globals = m_scripts.Globals()) {
            ForEachProperty(globals, false, [&](DISPID, IDispatch* value) { Visit(value, false, 0); });
        }
    }

    // Classifies a value met on the way and records it; the index of its
    // node when it is one of the page's objects.
    size_t Visit(IDispatch* object, bool held, int depth) {
        ComPtr<IUnknown> holder;
        IUnknown* identity = IdentityOf(object, holder);
        if (!identity) return kNone;
        auto known = m_index.find(identity);
        if (known != m_index.end()) {
            if (known->second == kNone) return kNone;  // not one of the page's objects
            if (held) MarkHeld(known->second);
            return known->second;
        }
        if (m_index.size() >= kMaxObjects) return kNone;
        m_identities.push_back(std::move(holder));  // keeps the identity from being reused meanwhile
        // The control's objects of this page are roots; those of another page
        // are outside it.
        Scriptable* control = Scriptable::FromIdentity(identity);
        // A page's `window` is its window's proxy: the window of that page.
        if (!control)
            if (WindowProxy* proxy = WindowProxy::FromIdentity(identity)) control = proxy->Window();
        if (control && m_document.OwnsObject(control)) {
            m_index[identity] = kNone;
            return kNone;
        }
        const int kind = control ? 0 : Classify(object);
        if (kind == 0) {
            m_index[identity] = kNone;
            m_outside.push_back({ComPtr<IDispatch>::Copy(object), depth});
            return kNone;
        }
        Node node;
        if (FAILED(object->QueryInterface(IID_IDispatchEx, node.object.ReceiveVoid()))) {
            m_index[identity] = kNone;
            return kNone;
        }
        node.function = kind == 2;
        node.held = held;
        m_nodes.push_back(std::move(node));
        m_index[identity] = m_nodes.size() - 1;
        m_pending.push_back(m_nodes.size() - 1);
        return m_nodes.size() - 1;
    }

    void MarkHeld(size_t index) {
        if (m_nodes[index].held) return;
        m_nodes[index].held = true;
        m_newlyHeld.push_back(index);
    }

    // Follows the properties of the page's objects not yet followed.
    void Walk() {
        while (!m_pending.empty()) {
            const size_t index = m_pending.back();
            m_pending.pop_back();
            // A reference of its own: visiting may move the nodes.
            ComPtr<IDispatchEx> object = ComPtr<IDispatchEx>::Copy(m_nodes[index].object.Get());
            const bool function = m_nodes[index].function;
            std::vector<size_t> children;
            auto follow = [&](DISPID, IDispatch* value) {
                const size_t child = Visit(value, m_nodes[index].held, 0);
                if (child != kNone) children.push_back(child);
            };
            ForEachProperty(object.Get(), false, follow);
            if (function) ForNamedProperty(object.Get(), L"prototype", follow);
            m_nodes[index].children = std::move(children);
        }
    }

    // What an outside object shows, as far as it can be read without calling
    // anything but property reads.
    void ExploreOutside(size_t k) {
        ComPtr<IDispatch> object = ComPtr<IDispatch>::Copy(m_outside[k].object.Get());
        const int depth = m_outside[k].depth;
        if (depth >= kOutsideDepth) return;
        auto follow = [&](DISPID, IDispatch* value) { Visit(value, true, depth + 1); };
        ComPtr<IDispatchEx> ex;
        if (SUCCEEDED(object->QueryInterface(IID_IDispatchEx, ex.ReceiveVoid()))) {
            ForEachProperty(ex.Get(), true, follow);
            return;
        }
        ForEachTypedProperty(object.Get(), follow);
    }

    void PropagateHeld() {
        while (!m_newlyHeld.empty()) {
            const size_t index = m_newlyHeld.back();
            m_newlyHeld.pop_back();
            for (size_t child : m_nodes[index].children) MarkHeld(child);
        }
    }

    int Classify(IDispatch* object) {
        VARIANT argument;
        VariantInit(&argument);
        argument.vt = VT_DISPATCH;
        argument.pdispVal = object;  // borrowed for the call
        DISPPARAMS params = {&argument, nullptr, 1, 0};
        UniqueVariant result;
        if (FAILED(ObjectIn(m_classifier)->Invoke(DISPID_VALUE, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD,
                                                  &params, result.Receive(), nullptr, nullptr)))
            return 0;
        UniqueVariant number;
        if (FAILED(VariantChangeType(number.Receive(), result.Get(), 0, VT_I4))) return 0;
        return number->lVal;
    }

    template <class F>
    void ForEachProperty(IDispatchEx* object, bool outside, F&& visit) {
        DISPID id = DISPID_STARTENUM;
        size_t count = 0;
        while (object->GetNextDispID(fdexEnumDefault, id, &id) == S_OK && ++count < kMaxObjects) {
            if (outside && id == DISPID_VALUE) continue;
            DISPPARAMS none = {nullptr, nullptr, 0, 0};
            UniqueVariant value;
            if (FAILED(object->InvokeEx(id, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, value.Receive(),
                                        nullptr, nullptr)))
                continue;
            if (IDispatch* found = ObjectIn(value)) visit(id, found);
        }
    }

    template <class F>
    void ForNamedProperty(IDispatchEx* object, const wchar_t* name, F&& visit) {
        const UniqueBstr text(SysAllocString(name));
        DISPID id = DISPID_UNKNOWN;
        if (!text || FAILED(object->GetDispID(text.Get(), fdexNameCaseSensitive, &id))) return;
        DISPPARAMS none = {nullptr, nullptr, 0, 0};
        UniqueVariant value;
        if (FAILED(object->InvokeEx(id, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, value.Receive(), nullptr,
                                    nullptr)))
            return;
        if (IDispatch* found = ObjectIn(value)) visit(id, found);
    }

    // The property reads (no arguments) that the object's type information lists.
    template <class F>
    void ForEachTypedProperty(IDispatch* object, F&& visit) {
        UINT infos = 0;
        if (FAILED(object->GetTypeInfoCount(&infos)) || infos == 0) return;
        ComPtr<ITypeInfo> info;
        if (FAILED(object->GetTypeInfo(0, LOCALE_USER_DEFAULT, info.Receive())) || !info) return;
        TypeAttrRecord attributes(info.Get());
        if (FAILED(info->GetTypeAttr(attributes.Receive())) || !attributes) return;
        std::vector<MEMBERID> reads;
        for (UINT k = 0; k < attributes->cFuncs; ++k) {
            FuncDescRecord function(info.Get());
            if (FAILED(info->GetFuncDesc(k, function.Receive())) || !function) continue;
            if (function->invkind == INVOKE_PROPERTYGET && function->cParams == 0) reads.push_back(function->memid);
        }
        for (UINT k = 0; k < attributes->cVars; ++k) {
            VarDescRecord variable(info.Get());
            if (FAILED(info->GetVarDesc(k, variable.Receive())) || !variable) continue;
            if (variable->varkind == VAR_DISPATCH) reads.push_back(variable->memid);
        }
        for (MEMBERID id : reads) {
            DISPPARAMS none = {nullptr, nullptr, 0, 0};
            UniqueVariant value;
            if (FAILED(object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none,
                                      value.Receive(), nullptr, nullptr)))
                continue;
            if (IDispatch* found = ObjectIn(value)) visit(id, found);
        }
    }

    // Deletes the object's own enumerable members.
    static void Empty(Node& node) {
        IDispatchEx* object = node.object.Get();
        std::vector<UniqueBstr> names;
        DISPID id = DISPID_STARTENUM;
        while (object->GetNextDispID(fdexEnumDefault, id, &id) == S_OK && names.size() < kMaxObjects) {
            UniqueBstr name;
            if (SUCCEEDED(object->GetMemberName(id, name.Receive())) && name) names.push_back(std::move(name));
        }
        for (const UniqueBstr& name : names) object->DeleteMemberByName(name.Get(), fdexNameCaseSensitive);
    }

    DocumentObject& m_document;
    ScriptHost& m_scripts;
    UniqueVariant m_classifier;  // a function of the page's engine: 0 not its object, 1 object, 2 function
    std::vector<Node> m_nodes;
    std::map<IUnknown*, size_t> m_index;  // every identity met; kNone when not a node
    std::vector<ComPtr<IUnknown>> m_identities;
    std::vector<Outside> m_outside;
    std::vector<size_t> m_pending, m_newlyHeld;
};

}  // namespace

void SweepPageScriptObjects(DocumentObject& document, ScriptHost& scripts) {
    try {
        Sweep(document, scripts).Run();
    } catch (const std::bad_alloc&) {
        // Without memory for the sweep the page's cycles keep what they hold.
    }
}

}  // namespace htmlview
