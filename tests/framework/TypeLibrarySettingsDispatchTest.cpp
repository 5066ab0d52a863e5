// The settings objects in a program that carries the type library: the
// library loads, but it does not describe the settings interfaces (they are
// never scripted), so their late-bound operations fail with the library's
// answer to the look-up rather than with a load error.
#include "TestSupport.h"

#include "framework/DialogSettings.h"

namespace {

TEST(TypeLibrarySettingsDispatch, SettingsInterfacesAreNotDescribed) {
    CComObject<CTuloDialogSettings>* created = nullptr;
    ASSERT_EQ(S_OK, CTuloDialogSettings::CreateInstance(&created));
    CComPtr<ITuloDialogSettings> settings(created);
    CComPtr<ITuloTitleSettings> title;
    CComPtr<ITuloElementSettings> element;
    ASSERT_EQ(S_OK, settings->createTitle(&title));
    ASSERT_EQ(S_OK, settings->createElement(&element));

    // The library itself is there.
    CComPtr<ITypeLib> library;
    ASSERT_EQ(S_OK, AtlLoadOwnTypeLib(&library));
    EXPECT_EQ(6u, library->GetTypeInfoCount());

    IDispatch* objects[] = {settings, title, element};
    for (size_t i = 0; i < ARRAYSIZE(objects); ++i) {
        UINT count = 0;
        EXPECT_EQ(S_OK, objects[i]->GetTypeInfoCount(&count)) << "row " << i;
        EXPECT_EQ(1u, count) << "row " << i;
        ITypeInfo* info = DEADBEEF_PTR(ITypeInfo*);
        EXPECT_EQ(TYPE_E_ELEMENTNOTFOUND, objects[i]->GetTypeInfo(0, 0, &info)) << "row " << i;
        EXPECT_EQ(nullptr, info) << "row " << i;
        LPOLESTR name = const_cast<LPOLESTR>(L"cssSelector");
        DISPID id = 0x5a5a;
        EXPECT_EQ(TYPE_E_ELEMENTNOTFOUND, objects[i]->GetIDsOfNames(IID_NULL, &name, 1, 0, &id)) << "row " << i;
        DISPPARAMS none = {nullptr, nullptr, 0, 0};
        CComVariant result;
        EXPECT_EQ(TYPE_E_ELEMENTNOTFOUND,
                  objects[i]->Invoke(1, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr))
            << "row " << i;
        EXPECT_EQ(VT_EMPTY, result.vt) << "row " << i;
    }
}

}  // namespace
