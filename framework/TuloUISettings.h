// The UI settings of the host object: the three texts every host dialog reads
// when it opens (splash page, connection-error page, default dialog-settings
// markup). Start-up fills them; page scripts may read and change them through
// window.tulo.host.uiSettings.
//
// Ownership: each text is a BSTR owned by the object (an empty BSTR, not
// NULL, at construction; NULL when a script stores NULL). A get hands out a
// new copy that the caller frees; a put copies its argument (up to its first
// NUL character) and frees the text it replaces.
//
// Threads: every operation holds the object's own (re-entrant) critical
// section; no other lock is taken while it is held.
#pragma once

#include <atlcom.h>
#include <atldisp.h>

#include "resources/OrviView.h"

class CTuloUISettings : public IDispatchImpl<ITuloUISettings>, public CComObjectRootEx<CComMultiThreadModel> {
public:
    // ISupportErrorInfo is deliberately not in the map: a query for it is
    // refused, and neither operation sets error information.
    BEGIN_COM_MAP(CTuloUISettings)
        COM_INTERFACE_ENTRY(ITuloUISettings)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    // Makes the three empty texts; E_OUTOFMEMORY when one cannot be made.
    HRESULT FinalConstruct() noexcept;

    // S_OK for ITuloUISettings, S_FALSE for any other identifier.
    HRESULT InterfaceSupportsErrorInfo(REFIID iid) const noexcept;

    // get: E_POINTER for a null out pointer; else a copy (NULL for NULL),
    // E_OUTOFMEMORY when a non-NULL text cannot be copied (*value NULL).
    // put: the stored pointer itself changes nothing; else the text is
    // replaced by a copy (NULL stores NULL); E_OUTOFMEMORY when the copy
    // cannot be made, the property then being NULL.
    STDMETHOD(get_splashScreenURI)(BSTR* value) override;
    STDMETHOD(put_splashScreenURI)(BSTR value) override;
    STDMETHOD(get_errorDialogURI)(BSTR* value) override;
    STDMETHOD(put_errorDialogURI)(BSTR value) override;
    STDMETHOD(get_dialogSettingsDefault)(BSTR* value) override;
    STDMETHOD(put_dialogSettingsDefault)(BSTR value) override;

private:
    HRESULT Get(const CComBSTR& stored, BSTR* value) noexcept;
    HRESULT Put(CComBSTR& stored, BSTR value) noexcept;

    CComBSTR m_splashScreenUri;
    CComBSTR m_errorDialogUri;
    CComBSTR m_dialogSettingsDefault;
};
