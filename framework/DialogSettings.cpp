/*
 * Implements the settings objects in memory: a binding template shared by title and element
 * bindings, and the dialog-settings object, whose getters and setters each copy one field under
 * that object's own lock. Bindings come from createTitle and createElement and are stored in a
 * title's members or through put_title. Replacing a stored binding swaps the pointer under the
 * lock and releases the old one only after the lock is gone. loadFromDocument hands the work to
 * the head reader once the given object answers as an HTML document.
 */
#include "framework/DialogSettings.h"

#include "bridges/ComHelpers.h"
#include "base/HResult.h"
#include "framework/SettingsInHead.h"

#include <mshtml.h>

HRESULT ReportSettingsError(HRESULT code, const wchar_t* elementName) noexcept {
    (void)elementName;
    return code;
}

HRESULT ReportAttributeError(HRESULT code, IXMLDOMElement* element, const wchar_t* valueTypeName) noexcept {
    (void)element;
    (void)valueTypeName;
    return code;
}

// ---------------------------------------------------------------------------
// Bindings

template <class Itf>
HRESULT CTuloBindingSettings<Itf>::GetText(const CString& text, BSTR* value) {
    if (!value) return E_POINTER;
    // The lock keeps the copy from seeing a string that a concurrent PutText is halfway through
    // replacing.
    CObjectLock<CTuloBindingSettings> lock(this);
    return StringToBstr(text, value);
}

template <class Itf>
HRESULT CTuloBindingSettings<Itf>::PutText(CString& text, BSTR value, DISPID member) {
    {
        CObjectLock<CTuloBindingSettings> lock(this);
        // A failed conversion returns here, so OnPropertyChanged is not called; the lock's scope
        // closes first so that an override runs without this object's lock held.
        RETURN_IF_FAILED(BstrToString(text, value));
    }
    return OnPropertyChanged(member);
}

template <class Itf>
HRESULT CTuloBindingSettings<Itf>::get_optional(VARIANT_BOOL* value) {
    if (!value) return E_POINTER;
    CObjectLock<CTuloBindingSettings> lock(this);
    *value = m_optional ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

template <class Itf>
HRESULT CTuloBindingSettings<Itf>::put_optional(VARIANT_BOOL value) {
    CObjectLock<CTuloBindingSettings> lock(this);
    // Only VARIANT_TRUE (-1) counts as true; any other value, 1 included, stores false.
    m_optional = value == VARIANT_TRUE;
    return S_OK;
}

template <class Itf>
HRESULT CTuloBindingSettings<Itf>::GetElement(const CComPtr<ITuloElementSettings>& slot,
                                              ITuloElementSettings** value) {
    if (!value) return E_POINTER;
    CObjectLock<CTuloBindingSettings> lock(this);
    // CopyTo adds a reference for the caller; an empty slot writes null and still answers S_OK.
    return slot.CopyTo(value);
}

template <class Itf>
HRESULT CTuloBindingSettings<Itf>::PutElement(CComPtr<ITuloElementSettings>& slot, ITuloElementSettings* value,
                                              DISPID member) {
    CComPtr<ITuloElementSettings> previous;
    {
        CObjectLock<CTuloBindingSettings> lock(this);
        // The move empties the slot, and the assignment adds a reference to `value`; a null value
        // leaves the slot cleared.
        previous = std::move(slot);
        slot = value;
    }
    // The previous binding goes when `previous` does, outside the lock: its
    // destruction releases bindings of its own.
    previous.Release();
    // The slot has already changed when this runs, so a failing hook does not undo the put.
    return OnPropertyChanged(member);
}

// The member templates are defined only in this file, so these instantiations are what the two
// binding classes' inline members link against.
template class CTuloBindingSettings<ITuloElementSettings>;
template class CTuloBindingSettings<ITuloTitleSettings>;

// ---------------------------------------------------------------------------
// Dialog settings

HRESULT CTuloDialogSettings::CreateInstance(CComObject<CTuloDialogSettings>** object) noexcept {
    return CComObject<CTuloDialogSettings>::CreateInstance(object);
}

void CTuloDialogSettings::ResetToDefaults() noexcept {
    // The same values as the member initialisers, so a reset object reads like a new one.
    m_type = wtAuto;
    m_isApplicationWindow = 100;
    m_isFullScreen = VARIANT_FALSE;
    m_isMinimizedBox = VARIANT_FALSE;
    m_isMaximizedBox = VARIANT_FALSE;
    m_isResizable = VARIANT_FALSE;
    m_isAlwaysOnTop = VARIANT_FALSE;
    m_clientWidth = -1;
    m_clientHeight = -1;
    m_title.Release();
}

HRESULT CTuloDialogSettings::InterfaceSupportsErrorInfo(REFIID iid) {
    return IsEqualGUID(iid, __uuidof(ITuloDialogSettings)) ? S_OK : S_FALSE;
}

template <class T>
HRESULT CTuloDialogSettings::GetField(const T& field, T* value) noexcept {
    // Unlike the bindings' getters, which answer E_POINTER, a bad pointer here gives E_INVALIDARG.
    if (!IsWritableOutPointer(value)) return E_INVALIDARG;
    CObjectLock<CTuloDialogSettings> lock(this);
    *value = field;
    return S_OK;
}

template <class T>
HRESULT CTuloDialogSettings::PutField(T& field, T value) noexcept {
    CObjectLock<CTuloDialogSettings> lock(this);
    // No range check: clientWidth -5 or type 42 is stored as given.
    field = value;
    return S_OK;
}

template HRESULT CTuloDialogSettings::GetField<LONG>(const LONG&, LONG*) noexcept;
template HRESULT CTuloDialogSettings::PutField<LONG>(LONG&, LONG) noexcept;
template HRESULT CTuloDialogSettings::GetField<VARIANT_BOOL>(const VARIANT_BOOL&, VARIANT_BOOL*) noexcept;
template HRESULT CTuloDialogSettings::PutField<VARIANT_BOOL>(VARIANT_BOOL&, VARIANT_BOOL) noexcept;

HRESULT CTuloDialogSettings::loadFromDocument(IUnknown* document, VARIANT_BOOL* found) {
    // Cleared before any check, so a refused document still leaves *found false.
    if (found) *found = VARIANT_FALSE;
    CComQIPtr<IHTMLDocument2> html(document);
    // A null `document` also yields a null QI pointer and lands here.
    if (!html) return ReportSettingsError(E_SETTINGS_NOT_HTML, nullptr);
    return LoadSettingsFromDocumentHead(this, html);
}

namespace {
// A new binding of class Binding into *out, which then holds its only reference.
template <class Binding, class Itf>
HRESULT CreateBinding(Itf** out) noexcept {
    if (!IsWritableOutPointer(out)) return E_INVALIDARG;
    CComObject<Binding>* binding = nullptr;
    RETURN_IF_FAILED(CComObject<Binding>::CreateInstance(&binding));
    // CreateInstance returns the object with no references; this AddRef is the caller's only one,
    // and without it the object would have none.
    binding->AddRef();
    *out = binding;
    return S_OK;
}
}  // namespace

HRESULT CTuloDialogSettings::createTitle(ITuloTitleSettings** title) {
    return CreateBinding<CTuloTitleSettings>(title);
}

HRESULT CTuloDialogSettings::createElement(ITuloElementSettings** element) {
    return CreateBinding<CTuloElementSettings>(element);
}

HRESULT CTuloDialogSettings::get_title(ITuloTitleSettings** value) {
    if (!IsWritableOutPointer(value)) return E_INVALIDARG;
    CObjectLock<CTuloDialogSettings> lock(this);
    // An empty title writes null with S_OK.
    return m_title.CopyTo(value);
}

HRESULT CTuloDialogSettings::put_title(ITuloTitleSettings* value) {
    CComPtr<ITuloTitleSettings> previous;
    {
        CObjectLock<CTuloDialogSettings> lock(this);
        // Null clears the title; the old title is released when `previous` goes out of scope at
        // the return, after the lock has been released, and no change hook runs.
        previous = std::move(m_title);
        m_title = value;
    }
    return S_OK;
}
