// The interfaces of the dialog-settings object and its bindings. They derive
// from IDispatch, but the program's type library does not describe them:
// they are called through their methods only, never by a script.
#pragma once

#include <windows.h>
#include <oaidl.h>

struct ITuloTitleSettings;
struct ITuloElementSettings;

// {13882548-B6C1-4D60-8521-18708B73644D}
MIDL_INTERFACE("13882548-B6C1-4D60-8521-18708B73644D")
ITuloElementSettings : public IDispatch {
    // Gets hand out a new BSTR the caller frees (empty, never NULL).
    STDMETHOD(get_cssSelector)(BSTR* value) = 0;
    // Copies the text; NULL empties it.
    STDMETHOD(put_cssSelector)(BSTR value) = 0;
    STDMETHOD(get_cssClass)(BSTR* value) = 0;
    STDMETHOD(put_cssClass)(BSTR value) = 0;
    STDMETHOD(get_optional)(VARIANT_BOOL* value) = 0;
    // Only VARIANT_TRUE sets the flag; every other value clears it.
    STDMETHOD(put_optional)(VARIANT_BOOL value) = 0;
};
__CRT_UUID_DECL(ITuloElementSettings, 0x13882548, 0xb6c1, 0x4d60, 0x85, 0x21, 0x18, 0x70, 0x8b, 0x73, 0x64, 0x4d)

// Begins with the six methods of ITuloElementSettings in the same order, yet
// is no ITuloElementSettings: QueryInterface for that one is refused.
// {EF17F4FF-C68E-4076-82B0-7969A074695E}
MIDL_INTERFACE("EF17F4FF-C68E-4076-82B0-7969A074695E")
ITuloTitleSettings : public IDispatch {
    STDMETHOD(get_cssSelector)(BSTR* value) = 0;
    STDMETHOD(put_cssSelector)(BSTR value) = 0;
    STDMETHOD(get_cssClass)(BSTR* value) = 0;
    STDMETHOD(put_cssClass)(BSTR value) = 0;
    STDMETHOD(get_optional)(VARIANT_BOOL* value) = 0;
    STDMETHOD(put_optional)(VARIANT_BOOL value) = 0;
    // Element gets add a reference (NULL when none); puts keep the pointer
    // with a reference of their own and release the previous one.
    STDMETHOD(get_caption)(ITuloElementSettings** value) = 0;
    STDMETHOD(put_caption)(ITuloElementSettings* value) = 0;
    STDMETHOD(get_buttonClose)(ITuloElementSettings** value) = 0;
    STDMETHOD(put_buttonClose)(ITuloElementSettings* value) = 0;
    STDMETHOD(get_buttonMinimize)(ITuloElementSettings** value) = 0;
    STDMETHOD(put_buttonMinimize)(ITuloElementSettings* value) = 0;
};
__CRT_UUID_DECL(ITuloTitleSettings, 0xef17f4ff, 0xc68e, 0x4076, 0x82, 0xb0, 0x79, 0x69, 0xa0, 0x74, 0x69, 0x5e)

// {2BD032B6-F678-4BA4-9BF9-8AC47910D27C}
MIDL_INTERFACE("2BD032B6-F678-4BA4-9BF9-8AC47910D27C")
ITuloDialogSettings : public IDispatch {
    // Reads the settings block from the head of a page document (any
    // interface of it). *found is set to VARIANT_FALSE; the result says what
    // was found (S_FALSE: no markup).
    STDMETHOD(loadFromDocument)(IUnknown* document, VARIANT_BOOL* found) = 0;
    // New, unattached bindings; the caller owns the reference.
    STDMETHOD(createTitle)(ITuloTitleSettings** title) = 0;
    STDMETHOD(createElement)(ITuloElementSettings** element) = 0;
    // The settings as markup (a new BSTR the caller frees), and read from markup.
    STDMETHOD(get_xml)(BSTR* markup) = 0;
    STDMETHOD(put_xml)(BSTR markup) = 0;
    // Puts store what they are given; nothing is checked or normalised.
    STDMETHOD(get_type)(LONG* value) = 0;
    STDMETHOD(put_type)(LONG value) = 0;
    STDMETHOD(get_isApplicationWindow)(LONG* value) = 0;
    STDMETHOD(put_isApplicationWindow)(LONG value) = 0;
    STDMETHOD(get_isMinimizedBox)(VARIANT_BOOL* value) = 0;
    STDMETHOD(put_isMinimizedBox)(VARIANT_BOOL value) = 0;
    STDMETHOD(get_isMaximizedBox)(VARIANT_BOOL* value) = 0;
    STDMETHOD(put_isMaximizedBox)(VARIANT_BOOL value) = 0;
    STDMETHOD(get_isResizable)(VARIANT_BOOL* value) = 0;
    STDMETHOD(put_isResizable)(VARIANT_BOOL value) = 0;
    STDMETHOD(get_isAlwaysOnTop)(VARIANT_BOOL* value) = 0;
    STDMETHOD(put_isAlwaysOnTop)(VARIANT_BOOL value) = 0;
    STDMETHOD(get_isFullScreen)(VARIANT_BOOL* value) = 0;
    STDMETHOD(put_isFullScreen)(VARIANT_BOOL value) = 0;
    STDMETHOD(get_clientWidth)(LONG* value) = 0;
    STDMETHOD(put_clientWidth)(LONG value) = 0;
    STDMETHOD(get_clientHeight)(LONG* value) = 0;
    STDMETHOD(put_clientHeight)(LONG value) = 0;
    // The get adds a reference (NULL when there is no title); the put keeps
    // the pointer with a reference of its own, NULL removes the title.
    STDMETHOD(get_title)(ITuloTitleSettings** value) = 0;
    STDMETHOD(put_title)(ITuloTitleSettings* value) = 0;
    // Reserved; answers E_NOTIMPL.
    STDMETHOD(reserved)() = 0;
};
__CRT_UUID_DECL(ITuloDialogSettings, 0x2bd032b6, 0xf678, 0x4ba4, 0x9b, 0xf9, 0x8a, 0xc4, 0x79, 0x10, 0xd2, 0x7c)
