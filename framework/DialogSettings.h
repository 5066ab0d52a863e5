// The dialog-settings object and its title and element bindings: what a page
// asks of its window, in memory. The markup reader and writer (put and get
// of `xml`) live in SettingsMarkup.cpp.
//
// Locks: each object has its own critical section. The settings object holds
// its lock while put/get `xml` call into its bindings (which take their own
// locks); a binding never takes a settings object's lock, so the order is
// always settings before binding.
#pragma once

#include <atlcom.h>
#include <afx.h>

#include <atldisp.h>
// TuloWindowTypes and its values come from the type library's generated
// declarations, the one place that names them for scripts and for the code.
#include "resources/OrviView.h"
#include "framework/TuloSettingsInterfaces.h"
#include "framework/IndexIterator.h"
#include "framework/XmlDom.h"

// Results of the settings markup.
constexpr HRESULT E_SETTINGS_NOT_HTML = static_cast<HRESULT>(0x80040200);   // no IHTMLDocument2
constexpr HRESULT E_SETTINGS_SYNTAX = static_cast<HRESULT>(0x80040201);     // not well-formed (error information set)
constexpr HRESULT E_SETTINGS_NAMESPACE = static_cast<HRESULT>(0x80040202);  // root namespace missing or unknown
constexpr HRESULT E_SETTINGS_MISSING = static_cast<HRESULT>(0x80040203);    // wrong root name; missing or empty selector
constexpr HRESULT E_SETTINGS_TYPE = static_cast<HRESULT>(0x80040204);       // a value of the wrong form


// Reporting hooks of the settings errors other than E_SETTINGS_SYNTAX. They
// return the code unchanged and set no error information.
HRESULT ReportSettingsError(HRESULT code, const wchar_t* elementName) noexcept;
HRESULT ReportAttributeError(HRESULT code, IXMLDOMElement* element, const wchar_t* valueTypeName) noexcept;

// The device's pointer test for out parameters: a null or unwritable pointer
// is refused before anything is written.
template <class T>
bool IsWritableOutPointer(T* pointer) noexcept {
    return pointer && !::IsBadWritePtr(pointer, sizeof(T));
}

// Identifies the member a binding's put changed (for OnPropertyChanged).
enum TuloBindingMember : DISPID {
    kMemberCssSelector = 1,
    kMemberCssClass,
    kMemberOptional,
    kMemberCaption,
    kMemberButtonClose,
    kMemberButtonMinimize,
};

// What both bindings hold: the selector, the class and the optional flag,
// served through the first six methods of either binding interface.
template <class Itf>
class CTuloBindingSettings : public IDispatchImpl<Itf>,
                             public CComObjectRootEx<CComMultiThreadModel> {
public:
    STDMETHOD(get_cssSelector)(BSTR* value) override { return GetText(m_cssSelector, value); }
    STDMETHOD(put_cssSelector)(BSTR value) override { return PutText(m_cssSelector, value, kMemberCssSelector); }
    STDMETHOD(get_cssClass)(BSTR* value) override { return GetText(m_cssClass, value); }
    STDMETHOD(put_cssClass)(BSTR value) override { return PutText(m_cssClass, value, kMemberCssClass); }
    STDMETHOD(get_optional)(VARIANT_BOOL* value) override;
    STDMETHOD(put_optional)(VARIANT_BOOL value) override;

    virtual ~CTuloBindingSettings() = default;
    // Called after a put of a string or element member, outside the lock; its
    // result is the put's result. Nothing is done by default.
    virtual HRESULT OnPropertyChanged(DISPID member) { (void)member; return S_OK; }

protected:
    HRESULT GetText(const CString& text, BSTR* value);
    HRESULT PutText(CString& text, BSTR value, DISPID member);
    HRESULT GetElement(const CComPtr<ITuloElementSettings>& slot, ITuloElementSettings** value);
    HRESULT PutElement(CComPtr<ITuloElementSettings>& slot, ITuloElementSettings* value, DISPID member);

    CString m_cssSelector;
    CString m_cssClass;
    bool m_optional = false;
};

class CTuloElementSettings : public CTuloBindingSettings<ITuloElementSettings> {
public:
    BEGIN_COM_MAP(CTuloElementSettings)
        COM_INTERFACE_ENTRY(ITuloElementSettings)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()
};

class CTuloTitleSettings : public CTuloBindingSettings<ITuloTitleSettings> {
public:
    BEGIN_COM_MAP(CTuloTitleSettings)
        COM_INTERFACE_ENTRY(ITuloTitleSettings)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    STDMETHOD(get_caption)(ITuloElementSettings** value) override { return GetElement(m_caption, value); }
    STDMETHOD(put_caption)(ITuloElementSettings* value) override { return PutElement(m_caption, value, kMemberCaption); }
    STDMETHOD(get_buttonClose)(ITuloElementSettings** value) override { return GetElement(m_buttonClose, value); }
    STDMETHOD(put_buttonClose)(ITuloElementSettings* value) override {
        return PutElement(m_buttonClose, value, kMemberButtonClose);
    }
    STDMETHOD(get_buttonMinimize)(ITuloElementSettings** value) override { return GetElement(m_buttonMinimize, value); }
    STDMETHOD(put_buttonMinimize)(ITuloElementSettings* value) override {
        return PutElement(m_buttonMinimize, value, kMemberButtonMinimize);
    }

private:
    CComPtr<ITuloElementSettings> m_caption;
    CComPtr<ITuloElementSettings> m_buttonClose;
    CComPtr<ITuloElementSettings> m_buttonMinimize;
};

class CTuloDialogSettings : public ISupportErrorInfo,
                            public IDispatchImpl<ITuloDialogSettings>,
                            public CComObjectRootEx<CComMultiThreadModel> {
public:
    BEGIN_COM_MAP(CTuloDialogSettings)
        COM_INTERFACE_ENTRY(ITuloDialogSettings)
        COM_INTERFACE_ENTRY(ISupportErrorInfo)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    // A new object at its defaults with no reference yet: the caller takes
    // the first. *object is NULL on failure.
    static HRESULT CreateInstance(CComObject<CTuloDialogSettings>** object) noexcept;

    // Every field back to its default; the title binding is released. Takes
    // no lock: callers hold the object's lock around it.
    void ResetToDefaults() noexcept;

    // ISupportErrorInfo: S_OK for ITuloDialogSettings only.
    STDMETHOD(InterfaceSupportsErrorInfo)(REFIID iid) override;

    // ITuloDialogSettings. Gets refuse a null or unwritable out pointer with
    // E_INVALIDARG and write nothing then.
    STDMETHOD(loadFromDocument)(IUnknown* document, VARIANT_BOOL* found) override;
    STDMETHOD(createTitle)(ITuloTitleSettings** title) override;
    STDMETHOD(createElement)(ITuloElementSettings** element) override;
    STDMETHOD(get_xml)(BSTR* markup) override;   // SettingsMarkup.cpp
    STDMETHOD(put_xml)(BSTR markup) override;    // SettingsMarkup.cpp
    STDMETHOD(get_type)(LONG* value) override { return GetField(m_type, value); }
    STDMETHOD(put_type)(LONG value) override { return PutField(m_type, value); }
    STDMETHOD(get_isApplicationWindow)(LONG* value) override { return GetField(m_isApplicationWindow, value); }
    STDMETHOD(put_isApplicationWindow)(LONG value) override { return PutField(m_isApplicationWindow, value); }
    STDMETHOD(get_isMinimizedBox)(VARIANT_BOOL* value) override { return GetField(m_isMinimizedBox, value); }
    STDMETHOD(put_isMinimizedBox)(VARIANT_BOOL value) override { return PutField(m_isMinimizedBox, value); }
    STDMETHOD(get_isMaximizedBox)(VARIANT_BOOL* value) override { return GetField(m_isMaximizedBox, value); }
    STDMETHOD(put_isMaximizedBox)(VARIANT_BOOL value) override { return PutField(m_isMaximizedBox, value); }
    STDMETHOD(get_isResizable)(VARIANT_BOOL* value) override { return GetField(m_isResizable, value); }
    STDMETHOD(put_isResizable)(VARIANT_BOOL value) override { return PutField(m_isResizable, value); }
    STDMETHOD(get_isAlwaysOnTop)(VARIANT_BOOL* value) override { return GetField(m_isAlwaysOnTop, value); }
    STDMETHOD(put_isAlwaysOnTop)(VARIANT_BOOL value) override { return PutField(m_isAlwaysOnTop, value); }
    STDMETHOD(get_isFullScreen)(VARIANT_BOOL* value) override { return GetField(m_isFullScreen, value); }
    STDMETHOD(put_isFullScreen)(VARIANT_BOOL value) override { return PutField(m_isFullScreen, value); }
    STDMETHOD(get_clientWidth)(LONG* value) override { return GetField(m_clientWidth, value); }
    STDMETHOD(put_clientWidth)(LONG value) override { return PutField(m_clientWidth, value); }
    STDMETHOD(get_clientHeight)(LONG* value) override { return GetField(m_clientHeight, value); }
    STDMETHOD(put_clientHeight)(LONG value) override { return PutField(m_clientHeight, value); }
    STDMETHOD(get_title)(ITuloTitleSettings** value) override;
    STDMETHOD(put_title)(ITuloTitleSettings* value) override;
    STDMETHOD(reserved)() override { return E_NOTIMPL; }

private:
    template <class T>
    HRESULT GetField(const T& field, T* value) noexcept;
    template <class T>
    HRESULT PutField(T& field, T value) noexcept;

    // Reader and writer steps (SettingsMarkup.cpp); called under the lock.
    HRESULT ReadRootAttributes(IXMLDOMElement* root);
    HRESULT ReadTitle(IXMLDOMElement* titleElement);
    HRESULT ReadChildElement(IXMLDOMElement* titleElement, const wchar_t* name, ITuloElementSettings** binding);
    HRESULT WriteFields(IXMLDOMDocument* document, IXMLDOMElement* root);

    LONG m_type = wtAuto;
    LONG m_isApplicationWindow = 100;  // -1 true, 0 false, 100 auto
    VARIANT_BOOL m_isFullScreen = VARIANT_FALSE;
    VARIANT_BOOL m_isMinimizedBox = VARIANT_FALSE;
    VARIANT_BOOL m_isMaximizedBox = VARIANT_FALSE;
    VARIANT_BOOL m_isResizable = VARIANT_FALSE;
    VARIANT_BOOL m_isAlwaysOnTop = VARIANT_FALSE;
    LONG m_clientWidth = -1;   // -1: auto
    LONG m_clientHeight = -1;  // -1: auto
    CComPtr<ITuloTitleSettings> m_title;
};
