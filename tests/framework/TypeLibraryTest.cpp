// The program's type library read back through ITypeLib and ITypeInfo: the
// library's attributes, its six descriptions in order, every member of the
// three dual interfaces with its id, kind and arguments, the window types,
// the Export dispinterface, and the loader's answers.
#include "TestSupport.h"

#include "framework/TypeLibrary.h"

#include <string>
#include <vector>

using testing_support::Narrow;
using testing_support::ScopedImportHook;

namespace {

// Formats a GUID as braced upper-case text for comparison with the literals in the tables.
// StringFromGUID2 needs 39 wide characters, and the buffer holds 40. If the conversion fails, the
// buffer stays zeroed and the result is an empty string.
std::string GuidText(REFGUID guid) {
    wchar_t text[40] = {};
    StringFromGUID2(guid, text, ARRAYSIZE(text));
    return Narrow(text);
}

// A failed load is recorded without stopping the test, so the returned pointer can be null. That
// is why every caller asserts it before use.
CComPtr<ITypeLib> OwnLibrary() {
    CComPtr<ITypeLib> library;
    EXPECT_EQ(S_OK, LoadOwnTypeLibrary(&library));
    return library;
}

// Holds the name and doc string of one library entry, narrowed so tests can compare them with
// plain string literals.
struct Documentation {
    std::string name, doc;
};

// Index -1 asks GetDocumentation about the library itself; any other index names an entry in
// library order. A missing BSTR becomes an empty string, so a row with no doc string compares
// equal to "".
Documentation Document(ITypeLib* library, INT index) {
    CComBSTR name, doc;
    EXPECT_EQ(S_OK, library->GetDocumentation(index, &name, &doc, nullptr, nullptr)) << "index " << index;
    return {Narrow(name ? name.m_str : L""), Narrow(doc ? doc.m_str : L"")};
}

// Type attributes with their release.
class TypeAttr {
public:
    // A failed GetTypeAttr is recorded rather than fatal: m_attr stays null, operator bool lets
    // the caller assert before dereferencing, and the destructor releases only what was obtained.
    explicit TypeAttr(ITypeInfo* info) : m_info(info) { EXPECT_EQ(S_OK, info->GetTypeAttr(&m_attr)); }
    ~TypeAttr() { if (m_attr) m_info->ReleaseTypeAttr(m_attr); }
    const TYPEATTR* operator->() const { return m_attr; }
    explicit operator bool() const { return m_attr != nullptr; }
private:
    // Not counted as a reference: the caller's CComPtr must outlive this wrapper. Each wrapper is
    // therefore declared after its info, so it is destroyed first and can still call
    // ReleaseTypeAttr.
    ITypeInfo* m_info;
    TYPEATTR* m_attr = nullptr;
};

class FuncDesc {
public:
    // Same pattern for the function at position index in table order. An index at or past cFuncs
    // fails the expectation and leaves the wrapper false.
    FuncDesc(ITypeInfo* info, UINT index) : m_info(info) { EXPECT_EQ(S_OK, info->GetFuncDesc(index, &m_desc)); }
    ~FuncDesc() { if (m_desc) m_info->ReleaseFuncDesc(m_desc); }
    const FUNCDESC* operator->() const { return m_desc; }
    explicit operator bool() const { return m_desc != nullptr; }
private:
    ITypeInfo* m_info;
    FUNCDESC* m_desc = nullptr;
};

class VarDesc {
public:
    // Same pattern for variables, which here are enumerators and the dispatch properties of
    // Export.
    VarDesc(ITypeInfo* info, UINT index) : m_info(info) { EXPECT_EQ(S_OK, info->GetVarDesc(index, &m_desc)); }
    ~VarDesc() { if (m_desc) m_info->ReleaseVarDesc(m_desc); }
    const VARDESC* operator->() const { return m_desc; }
    explicit operator bool() const { return m_desc != nullptr; }
private:
    ITypeInfo* m_info;
    VARDESC* m_desc = nullptr;
};

std::string NameOf(ITypeInfo* info, MEMBERID id) {
    CComBSTR name;
    // MEMBERID_NIL asks for the type's own name and any other id asks for a member's name. An
    // unknown id yields "(none)" instead of stopping the test, so the mismatch shows in the
    // caller's comparison message.
    if (FAILED(info->GetDocumentation(id, &name, nullptr, nullptr, nullptr))) return "(none)";
    return Narrow(name.m_str ? name.m_str : L"");
}

// The name of the type a user-defined reference points at.
std::string ReferencedName(ITypeInfo* info, const TYPEDESC& desc) {
    // Removes at most one pointer level, so a user type and a pointer to one both resolve. A
    // built-in type is reported by its VARTYPE number and an unresolvable handle as
    // "(unresolved)"; either one simply fails the caller's name comparison.
    const TYPEDESC* t = &desc;
    if (t->vt == VT_PTR) t = t->lptdesc;
    if (t->vt != VT_USERDEFINED) return "(vt " + std::to_string(t->vt) + ")";
    CComPtr<ITypeInfo> referenced;
    if (FAILED(info->GetRefTypeInfo(t->hreftype, &referenced))) return "(unresolved)";
    return NameOf(referenced, MEMBERID_NIL);
}

// The interface part of a dual interface: its own functions in table order.
CComPtr<ITypeInfo> InterfacePart(ITypeInfo* dispatch) {
    HREFTYPE ref = 0;
    CComPtr<ITypeInfo> part;
    // For a dual interface, implemented-type index -1 on the dispatch description gives the handle
    // of its vtable side. If either call fails, part is null for the caller to assert.
    EXPECT_EQ(S_OK, dispatch->GetRefTypeOfImplType(-1, &ref));
    EXPECT_EQ(S_OK, dispatch->GetRefTypeInfo(ref, &part));
    return part;
}

// ---------------------------------------------------------------------------

TEST(TypeLibrary, LibraryAttributes) {
    CComPtr<ITypeLib> library = OwnLibrary();
    ASSERT_TRUE(library);
    TLIBATTR* attr = nullptr;
    // The attribute block belongs to the library and must go back through ReleaseTLibAttr. Every
    // field is read before the release below.
    ASSERT_EQ(S_OK, library->GetLibAttr(&attr));
    EXPECT_EQ("{41E779E3-07C3-46F0-AEE0-354490A27C53}", GuidText(attr->guid));
    EXPECT_EQ(1, attr->wMajorVerNum);
    EXPECT_EQ(0, attr->wMinorVerNum);
    EXPECT_EQ(0x409u, attr->lcid);
    EXPECT_EQ(SYS_WIN64, attr->syskind);
    library->ReleaseTLibAttr(attr);
    // Index -1 reads the library's own name and doc string rather than an entry's.
    const Documentation doc = Document(library, -1);
    EXPECT_EQ("OrviViewLib", doc.name);
    EXPECT_EQ("OrviView 1.0", doc.doc);
    EXPECT_EQ(6u, library->GetTypeInfoCount());
    // Ties the compiled-in LIBID constant to the identifier the loaded library reports.
    EXPECT_EQ("{41E779E3-07C3-46F0-AEE0-354490A27C53}", GuidText(LIBID_OrviViewLib));
}

// Walks the six entries by index: kind, name, doc string, GUID and type flags. Dual rows are
// checked on both their dispatch and interface sides, and every row with a real GUID must also be
// found by GUID.
TEST(TypeLibrary, DescriptionsInOrder) {
    struct Row {
        TYPEKIND kind;
        const char* name;
        const char* guid;
        WORD flags;
        const char* doc;
    };
    const char* const none = "{00000000-0000-0000-0000-000000000000}";
    const Row rows[] = {
        {TKIND_DISPATCH, "Export", "{2BA0E36B-7F54-49B1-9D41-550926C6AEA2}", 0x1010, ""},
        {TKIND_DISPATCH, "ITuloHost", "{35931D30-5078-40F0-9885-A66BFAFF6585}", 0x11C0, "Prog ID: Tulokit.Host"},
        {TKIND_DISPATCH, "ITuloUISettings", "{0A84E260-4E0C-425B-87AC-F9BA73D68A67}", 0x11C0, "Local ID: UISettings"},
        {TKIND_DISPATCH, "ITuloWindow", "{343F5332-6876-431B-BF35-F4C7EE13832F}", 0x11C0, ""},
        {TKIND_ALIAS, "TuloWindowTypes", "{E7362324-B450-4D7D-B606-17D1DF1D471E}", 0, ""},
        {TKIND_ENUM, "_TuloWindowTypes", none, 0, ""},
    };
    CComPtr<ITypeLib> library = OwnLibrary();
    ASSERT_TRUE(library);
    // The count must equal the table's length, so a description added to the library needs a row
    // here at its index position.
    ASSERT_EQ(ARRAYSIZE(rows), library->GetTypeInfoCount());
    for (UINT i = 0; i < ARRAYSIZE(rows); ++i) {
        // Preset to TKIND_MAX so that a kind which is never written cannot match any row.
        TYPEKIND kind = TKIND_MAX;
        EXPECT_EQ(S_OK, library->GetTypeInfoType(i, &kind)) << "row " << i;
        EXPECT_EQ(rows[i].kind, kind) << "row " << i;
        const Documentation doc = Document(library, static_cast<INT>(i));
        EXPECT_EQ(rows[i].name, doc.name) << "row " << i;
        EXPECT_EQ(rows[i].doc, doc.doc) << "row " << i;
        CComPtr<ITypeInfo> info;
        ASSERT_EQ(S_OK, library->GetTypeInfo(i, &info)) << "row " << i;
        TypeAttr attr(info);
        ASSERT_TRUE(attr) << "row " << i;
        EXPECT_EQ(rows[i].guid, GuidText(attr->guid)) << "row " << i;
        // Takes this branch only when the row's flags include TYPEFLAG_FDUAL. The interface part
        // must then carry the row's full flags and the same GUID, while the dispatch side is
        // compared with TYPEFLAG_FOLEAUTOMATION masked off.
        if (rows[i].flags & TYPEFLAG_FDUAL) {
            // The library stores the flags once; the loader reports them in
            // full on the interface side and without "OLE automation" on the
            // dispatch side.
            CComPtr<ITypeInfo> part = InterfacePart(info);
            ASSERT_TRUE(part) << "row " << i;
            TypeAttr partAttr(part);
            ASSERT_TRUE(partAttr) << "row " << i;
            EXPECT_EQ(TKIND_INTERFACE, partAttr->typekind) << "row " << i;
            EXPECT_EQ(rows[i].flags, partAttr->wTypeFlags) << "row " << i;
            EXPECT_EQ(rows[i].guid, GuidText(partAttr->guid)) << "row " << i;
            EXPECT_EQ(rows[i].flags & ~TYPEFLAG_FOLEAUTOMATION, attr->wTypeFlags) << "row " << i;
        } else {
            EXPECT_EQ(rows[i].flags, attr->wTypeFlags) << "row " << i;
        }
        // The comparison is textual. Rows that pass it must come back from GetTypeInfoOfGuid as
        // the very same ITypeInfo pointer as the index look-up.
        if (rows[i].guid != std::string(none)) {
            CComPtr<ITypeInfo> byGuid;
            GUID guid = {};
            const std::string text = rows[i].guid;
            // CLSIDFromString parses any braced GUID text. Widening char by char is enough because
            // the GUID text is ASCII.
            ASSERT_EQ(S_OK, CLSIDFromString(std::wstring(text.begin(), text.end()).c_str(), &guid)) << "row " << i;
            EXPECT_EQ(S_OK, library->GetTypeInfoOfGuid(guid, &byGuid)) << "row " << i;
            EXPECT_EQ(info.p, byGuid.p) << "row " << i;
        }
    }
    // The alias stands for the enumeration.
    CComPtr<ITypeInfo> alias;
    // Index 4 is the alias row above, and its tdescAlias must lead to the enumeration at index 5.
    ASSERT_EQ(S_OK, library->GetTypeInfo(4, &alias));
    TypeAttr attr(alias);
    ASSERT_TRUE(attr);
    EXPECT_EQ("_TuloWindowTypes", ReferencedName(alias, attr->tdescAlias));
}

// Each generated identifier constant and each __uuidof value must equal the literal, and
// GetOwnTypeInfo must find a description carrying that GUID. A header and library that disagree
// fail here.
TEST(TypeLibrary, GeneratedIdentifiersMatchTheLibrary) {
    struct Row {
        const GUID* generated;
        const IID* uuidOf;
        const char* guid;
    };
    const Row rows[] = {
        {&IID_ITuloHost, &__uuidof(ITuloHost), "{35931D30-5078-40F0-9885-A66BFAFF6585}"},
        {&IID_ITuloUISettings, &__uuidof(ITuloUISettings), "{0A84E260-4E0C-425B-87AC-F9BA73D68A67}"},
        {&IID_ITuloWindow, &__uuidof(ITuloWindow), "{343F5332-6876-431B-BF35-F4C7EE13832F}"},
        {&DIID_Export, &__uuidof(Export), "{2BA0E36B-7F54-49B1-9D41-550926C6AEA2}"},
    };
    for (size_t i = 0; i < ARRAYSIZE(rows); ++i) {
        EXPECT_EQ(rows[i].guid, GuidText(*rows[i].generated)) << "row " << i;
        EXPECT_EQ(rows[i].guid, GuidText(*rows[i].uuidOf)) << "row " << i;
        // Preset to a non-null marker so the test notices whether the loader wrote it. Attach then
        // takes over the returned reference without adding one.
        ITypeInfo* raw = DEADBEEF_PTR(ITypeInfo*);
        ASSERT_EQ(S_OK, GetOwnTypeInfo(*rows[i].generated, &raw)) << "row " << i;
        CComPtr<ITypeInfo> info;
        info.Attach(raw);
        TypeAttr attr(info);
        ASSERT_TRUE(attr) << "row " << i;
        EXPECT_EQ(rows[i].guid, GuidText(attr->guid)) << "row " << i;
    }
    // Enumerators of the generated declarations.
    EXPECT_EQ(0, wtAuto);
    EXPECT_EQ(4, wtScreen);
    EXPECT_EQ(5, wtUnknown);
}

// One member of a dual interface as its interface part lists it.
struct Member {
    const char* name;
    // A property's get and put rows share one id.
    MEMBERID id;
    INVOKEKIND kind;
    // For a get, this is the type behind the out pointer.
    VARTYPE vt;               // of the one argument (pointer target for a get); VT_EMPTY for run
    const char* userType;     // name of a user-defined argument type, or nullptr
};

// Checks the vtable side of one dual interface against a table. It verifies the function count,
// that there are no variables and that the base is IDispatch, then each function's id, invoke
// kind, vtable offset, HRESULT return, pure-virtual kind, names and argument type. SCOPED_TRACE
// tags every failure with the interface's GUID.
void ExpectMembers(const IID& iid, const Member* members, size_t count) {
    SCOPED_TRACE(GuidText(iid));
    ITypeInfo* raw = nullptr;
    ASSERT_EQ(S_OK, GetOwnTypeInfo(iid, &raw));
    CComPtr<ITypeInfo> dispatch;
    dispatch.Attach(raw);
    CComPtr<ITypeInfo> part = InterfacePart(dispatch);
    ASSERT_TRUE(part);
    TypeAttr attr(part);
    ASSERT_TRUE(attr);
    EXPECT_EQ(TKIND_INTERFACE, attr->typekind);
    // ASSERT because the loop below indexes functions by position, up to count.
    ASSERT_EQ(count, attr->cFuncs);
    EXPECT_EQ(0, attr->cVars);
    // Derives from IDispatch.
    HREFTYPE baseRef = 0;
    CComPtr<ITypeInfo> base;
    // Implemented type 0 of the interface part is its base.
    ASSERT_EQ(S_OK, part->GetRefTypeOfImplType(0, &baseRef));
    ASSERT_EQ(S_OK, part->GetRefTypeInfo(baseRef, &base));
    EXPECT_EQ("IDispatch", NameOf(base, MEMBERID_NIL));

    for (UINT i = 0; i < count; ++i) {
        const Member& m = members[i];
        FuncDesc f(part, i);
        ASSERT_TRUE(f) << "row " << i;
        EXPECT_EQ(m.id, f->memid) << "row " << i << " " << m.name;
        EXPECT_EQ(m.kind, f->invkind) << "row " << i << " " << m.name;
        // Own functions follow the seven slots of IUnknown and IDispatch, so row i sits in slot 7
        // + i. On 64-bit, row 0 is at offset 56 and row 6 at offset 104.
        EXPECT_EQ(static_cast<SHORT>((7 + i) * sizeof(void*)), f->oVft) << "row " << i << ": table position";
        EXPECT_EQ(VT_HRESULT, f->elemdescFunc.tdesc.vt) << "row " << i;
        EXPECT_EQ(FUNC_PUREVIRTUAL, f->funckind) << "row " << i;
        EXPECT_EQ(m.name, NameOf(part, f->memid)) << "row " << i;

        // GetNames returns the member's name first, then argument names. Four slots cover the
        // largest row here (run, with three). Each BSTR is freed right after it is narrowed.
        BSTR names[4] = {};
        UINT got = 0;
        ASSERT_EQ(S_OK, part->GetNames(f->memid, names, 4, &got)) << "row " << i;
        std::vector<std::string> argNames;
        for (UINT k = 0; k < got; ++k) {
            argNames.push_back(Narrow(names[k]));
            SysFreeString(names[k]);
        }
        ASSERT_FALSE(argNames.empty()) << "row " << i;
        EXPECT_EQ(m.name, argNames[0]) << "row " << i;

        // A method row must take two BSTR inputs named StartupURI and Caption, which is the shape
        // of run, the only method in the tables. continue skips the single-argument checks below.
        if (m.kind == INVOKE_FUNC) {
            ASSERT_EQ(2, f->cParams) << "row " << i;
            for (int k = 0; k < 2; ++k) {
                EXPECT_EQ(VT_BSTR, f->lprgelemdescParam[k].tdesc.vt) << "row " << i << " arg " << k;
                EXPECT_EQ(PARAMFLAG_FIN, f->lprgelemdescParam[k].paramdesc.wParamFlags) << "row " << i;
            }
            ASSERT_EQ(3u, argNames.size()) << "row " << i;
            EXPECT_EQ("StartupURI", argNames[1]) << "row " << i;
            EXPECT_EQ("Caption", argNames[2]) << "row " << i;
            continue;
        }
        // Property rows take exactly one argument. A get's argument is an out, retval pointer,
        // which is stripped before the type comparison; a put's is a plain input.
        ASSERT_EQ(1, f->cParams) << "row " << i;
        const ELEMDESC& arg = f->lprgelemdescParam[0];
        const TYPEDESC* type = &arg.tdesc;
        if (m.kind == INVOKE_PROPERTYGET) {
            EXPECT_EQ(PARAMFLAG_FOUT | PARAMFLAG_FRETVAL, arg.paramdesc.wParamFlags) << "row " << i;
            ASSERT_EQ(VT_PTR, type->vt) << "row " << i;
            type = type->lptdesc;
            // Only the get names its argument (pVal); a put's argument is
            // reached through the property's name.
            ASSERT_EQ(2u, argNames.size()) << "row " << i;
            EXPECT_EQ("pVal", argNames[1]) << "row " << i;
        } else {
            EXPECT_EQ(PARAMFLAG_FIN, arg.paramdesc.wParamFlags) << "row " << i;
        }
        if (m.userType) {
            // For uiSettings, the out pointer was stripped above and this strips the interface
            // pointer, leaving the user type. TuloWindowTypes arrives with no pointer, so this
            // step is skipped for it.
            if (type->vt == VT_PTR) type = type->lptdesc;  // interface pointers
            ASSERT_EQ(VT_USERDEFINED, type->vt) << "row " << i;
            CComPtr<ITypeInfo> referenced;
            ASSERT_EQ(S_OK, part->GetRefTypeInfo(type->hreftype, &referenced)) << "row " << i;
            EXPECT_EQ(m.userType, NameOf(referenced, MEMBERID_NIL)) << "row " << i;
        } else {
            // Reached only by rows without a user type, so their vt must be the argument's own
            // type. Rows that use VT_EMPTY carry a user type or are run.
            EXPECT_EQ(m.vt, type->vt) << "row " << i;
        }
    }
}

TEST(TypeLibrary, HostMembers) {
    // Get and put of one property sit next to each other, get first, matching the interface's
    // function order.
    const Member members[] = {
        {"application", 1, INVOKE_PROPERTYGET, VT_DISPATCH, nullptr},
        {"application", 1, INVOKE_PROPERTYPUT, VT_DISPATCH, nullptr},
        {"isEmulation", 2, INVOKE_PROPERTYGET, VT_BOOL, nullptr},
        {"uiSettings", 3, INVOKE_PROPERTYGET, VT_EMPTY, "ITuloUISettings"},
        {"userAgentProperties", 4, INVOKE_PROPERTYGET, VT_BSTR, nullptr},
        {"userAgentProperties", 4, INVOKE_PROPERTYPUT, VT_BSTR, nullptr},
        {"run", 0x60020006, INVOKE_FUNC, VT_EMPTY, nullptr},
    };
    ExpectMembers(IID_ITuloHost, members, ARRAYSIZE(members));
}

TEST(TypeLibrary, UISettingsMembers) {
    const Member members[] = {
        {"splashScreenURI", 1, INVOKE_PROPERTYGET, VT_BSTR, nullptr},
        {"splashScreenURI", 1, INVOKE_PROPERTYPUT, VT_BSTR, nullptr},
        {"errorDialogURI", 2, INVOKE_PROPERTYGET, VT_BSTR, nullptr},
        {"errorDialogURI", 2, INVOKE_PROPERTYPUT, VT_BSTR, nullptr},
        {"dialogSettingsDefault", 3, INVOKE_PROPERTYGET, VT_BSTR, nullptr},
        {"dialogSettingsDefault", 3, INVOKE_PROPERTYPUT, VT_BSTR, nullptr},
    };
    ExpectMembers(IID_ITuloUISettings, members, ARRAYSIZE(members));
}

TEST(TypeLibrary, WindowMembers) {
    // Each flag name becomes two rows, get then put, with ids 2 to 7 after type's id 1, for 14
    // functions in all.
    const char* const flags[] = {"isApplicationWindow", "isMinimizedBox", "isMaximizedBox",
                                 "isResizable", "isAlwaysOnTop", "isFullScreen"};
    std::vector<Member> members = {
        {"type", 1, INVOKE_PROPERTYGET, VT_EMPTY, "TuloWindowTypes"},
        {"type", 1, INVOKE_PROPERTYPUT, VT_EMPTY, "TuloWindowTypes"},
    };
    for (int k = 0; k < 6; ++k) {
        members.push_back({flags[k], 2 + k, INVOKE_PROPERTYGET, VT_BOOL, nullptr});
        members.push_back({flags[k], 2 + k, INVOKE_PROPERTYPUT, VT_BOOL, nullptr});
    }
    ExpectMembers(IID_ITuloWindow, members.data(), members.size());
}

// For each dual interface, the function count must be seven plus its own, e.g. ITuloHost has 7 + 7
// = 14. The vtable size covers only IDispatch's seven slots, which is 56 bytes on 64-bit.
TEST(TypeLibrary, DualDescriptionsListTheDispatchTable) {
    // The dispatch side of each dual interface: IUnknown and IDispatch
    // first, then the interface's own members with the same ids.
    const struct {
        const IID* iid;
        UINT own;
    } rows[] = {{&IID_ITuloHost, 7}, {&IID_ITuloUISettings, 6}, {&IID_ITuloWindow, 14}};
    for (size_t i = 0; i < ARRAYSIZE(rows); ++i) {
        ITypeInfo* raw = nullptr;
        ASSERT_EQ(S_OK, GetOwnTypeInfo(*rows[i].iid, &raw)) << "row " << i;
        CComPtr<ITypeInfo> info;
        info.Attach(raw);
        TypeAttr attr(info);
        ASSERT_TRUE(attr) << "row " << i;
        EXPECT_EQ(TKIND_DISPATCH, attr->typekind) << "row " << i;
        EXPECT_EQ(7u + rows[i].own, attr->cFuncs) << "row " << i;
        // Its table is IDispatch's.
        EXPECT_EQ(static_cast<WORD>(7 * sizeof(void*)), attr->cbSizeVft) << "row " << i;
    }
}

// Reads entry 5 as an enumeration. Each constant is coerced to VT_I4 before comparison, so a value
// stored under another integer VARTYPE still matches.
TEST(TypeLibrary, WindowTypesEnumeration) {
    const struct {
        const char* name;
        LONG value;
    } rows[] = {{"wtAuto", 0}, {"wtNormal", 1}, {"wtUtility", 2}, {"wtCustom", 3}, {"wtScreen", 4}, {"wtUnknown", 5}};
    CComPtr<ITypeLib> library = OwnLibrary();
    ASSERT_TRUE(library);
    CComPtr<ITypeInfo> info;
    ASSERT_EQ(S_OK, library->GetTypeInfo(5, &info));
    TypeAttr attr(info);
    ASSERT_TRUE(attr);
    ASSERT_EQ(TKIND_ENUM, attr->typekind);
    ASSERT_EQ(ARRAYSIZE(rows), attr->cVars);
    for (UINT i = 0; i < ARRAYSIZE(rows); ++i) {
        VarDesc var(info, i);
        ASSERT_TRUE(var) << "row " << i;
        // Enumerator ids run consecutively from one base in declaration order, e.g. wtCustom at
        // row 3 is the base plus 3.
        EXPECT_EQ(static_cast<MEMBERID>(0x40000000 + i), var->memid) << "row " << i;
        EXPECT_EQ(VAR_CONST, var->varkind) << "row " << i;
        ASSERT_NE(nullptr, var->lpvarValue) << "row " << i;
        VARIANT value;
        // VariantChangeType needs an initialised destination. An I4 result holds nothing that
        // needs clearing afterwards.
        VariantInit(&value);
        ASSERT_EQ(S_OK, VariantChangeType(&value, var->lpvarValue, 0, VT_I4)) << "row " << i;
        EXPECT_EQ(rows[i].value, value.lVal) << "row " << i;
        EXPECT_EQ(rows[i].name, NameOf(info, var->memid)) << "row " << i;
    }
}

// Export must expose two dispatch properties: Host with id 0 and Window with id 1. Each is a
// pointer to the named interface, and ReferencedName strips that pointer before resolving the
// name.
TEST(TypeLibrary, ExportNamesTheHostAndTheWindow) {
    ITypeInfo* raw = nullptr;
    ASSERT_EQ(S_OK, GetOwnTypeInfo(DIID_Export, &raw));
    CComPtr<ITypeInfo> info;
    info.Attach(raw);
    TypeAttr attr(info);
    ASSERT_TRUE(attr);
    EXPECT_EQ(TKIND_DISPATCH, attr->typekind);
    ASSERT_EQ(2, attr->cVars);
    // Only the seven operations of IUnknown and IDispatch, no methods of its own.
    EXPECT_EQ(0, attr->cFuncs);
    const struct {
        const char* name;
        MEMBERID id;
        const char* type;
    } rows[] = {{"Host", 0, "ITuloHost"}, {"Window", 1, "ITuloWindow"}};
    for (UINT i = 0; i < 2; ++i) {
        VarDesc var(info, i);
        ASSERT_TRUE(var) << "row " << i;
        EXPECT_EQ(rows[i].id, var->memid) << "row " << i;
        EXPECT_EQ(VAR_DISPATCH, var->varkind) << "row " << i;
        EXPECT_EQ(rows[i].name, NameOf(info, var->memid)) << "row " << i;
        EXPECT_EQ(VT_PTR, var->elemdescVar.tdesc.vt) << "row " << i;
        EXPECT_EQ(rows[i].type, ReferencedName(info, var->elemdescVar.tdesc)) << "row " << i;
    }
}

// ---------------------------------------------------------------------------
// The loader.

TEST(TypeLibrary, LoaderRefusesNullOutAndUndescribedIdentifiers) {
    // Null out pointers are rejected with E_POINTER before any look-up.
    EXPECT_EQ(E_POINTER, GetOwnTypeInfo(IID_ITuloHost, nullptr));
    EXPECT_EQ(E_POINTER, LoadOwnTypeLibrary(nullptr));
    // The settings interfaces are not described: they are never scripted.
    const GUID undescribed[] = {
        {0x2bd032b6, 0xf678, 0x4ba4, {0x9b, 0xf9, 0x8a, 0xc4, 0x79, 0x10, 0xd2, 0x7c}},  // ITuloDialogSettings
        {0xef17f4ff, 0xc68e, 0x4076, {0x82, 0xb0, 0x79, 0x69, 0xa0, 0x74, 0x69, 0x5e}},  // ITuloTitleSettings
        {0x13882548, 0xb6c1, 0x4d60, {0x85, 0x21, 0x18, 0x70, 0x8b, 0x73, 0x64, 0x4d}},  // ITuloElementSettings
        IID_IDispatch,
    };
    // Every identifier in the list, IDispatch included, must give TYPE_E_ELEMENTNOTFOUND. The out
    // pointer must be reset from its non-null preset to null.
    for (size_t i = 0; i < ARRAYSIZE(undescribed); ++i) {
        ITypeInfo* info = DEADBEEF_PTR(ITypeInfo*);
        EXPECT_EQ(TYPE_E_ELEMENTNOTFOUND, GetOwnTypeInfo(undescribed[i], &info)) << "row " << i;
        EXPECT_EQ(nullptr, info) << "row " << i;
    }
}

// Stand-ins for the module-path read.
DWORD WINAPI PathFillsTheBuffer(HMODULE, LPWSTR path, DWORD size) {
    // Writes every position except the last, terminates the string, and returns the full size with
    // ERROR_INSUFFICIENT_BUFFER, which is how the real function reports a truncated path. A size
    // of zero writes nothing.
    for (DWORD i = 0; i + 1 < size; ++i) path[i] = L'x';
    if (size) path[size - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
}

DWORD WINAPI PathUnreadable(HMODULE, LPWSTR, DWORD) {
    // Zero length with a set last error is how the real function reports a failed read.
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
}

// While each hook is active, both loader entry points must fail with the row's result and null
// their out pointers. A truncated path gives E_FAIL, and an unreadable one gives the Win32 error
// wrapped as an HRESULT.
TEST(TypeLibrary, ModulePathThatFillsTheBufferOrCannotBeReadFailsTheLoad) {
    const struct {
        void* replacement;
        HRESULT expected;
    } rows[] = {
        {reinterpret_cast<void*>(&PathFillsTheBuffer), E_FAIL},
        {reinterpret_cast<void*>(&PathUnreadable), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)},
    };
    for (size_t i = 0; i < ARRAYSIZE(rows); ++i) {
        // The replacement stays in place only for the hook's lifetime, which is one iteration, so
        // the next row starts from the real import.
        ScopedImportHook hook("kernel32.dll", "GetModuleFileNameW", rows[i].replacement);
        ASSERT_TRUE(hook.Installed()) << "row " << i;
        ITypeLib* library = DEADBEEF_PTR(ITypeLib*);
        EXPECT_EQ(rows[i].expected, LoadOwnTypeLibrary(&library)) << "row " << i;
        EXPECT_EQ(nullptr, library) << "row " << i;
        ITypeInfo* info = DEADBEEF_PTR(ITypeInfo*);
        EXPECT_EQ(rows[i].expected, GetOwnTypeInfo(IID_ITuloHost, &info)) << "row " << i;
        EXPECT_EQ(nullptr, info) << "row " << i;
    }
    // Back to the real path: loads again.
    CComPtr<ITypeLib> library;
    // With the last hook out of scope, a successful load shows that the failed attempts left no
    // state that blocks later loads.
    EXPECT_EQ(S_OK, LoadOwnTypeLibrary(&library));
}

}  // namespace
