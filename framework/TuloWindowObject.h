// The window object: the scriptable ITuloWindow that a page reaches as
// window.tulo._nw. Each of its seven properties reads or writes its owner
// dialog's window through the window-type rules and the dialog's
// WindowProperties (the live window once it exists, else the pending record).
//
// Ownership: the object refers to its owner without holding it, and the
// owner does not keep the object alive. An owner that goes away must detach
// itself first (SetOwner(nullptr)); from then on every property answers
// E_FAIL for as long as a script still holds the object.
//
// Threads: scripts and the settings application call it on the dialog's
// user-interface thread. Each property holds the object's own (re-entrant)
// critical section for its whole body.
#pragma once

#include <atlcom.h>
#include <atldisp.h>

#include "framework/DialogSettings.h"

class CTuloDialogBase;

class CTuloWindowObject : public IDispatchImpl<ITuloWindow>,
                          public ISupportErrorInfo,
                          public CComObjectRootEx<CComMultiThreadModel> {
public:
    BEGIN_COM_MAP(CTuloWindowObject)
        COM_INTERFACE_ENTRY(ITuloWindow)
        COM_INTERFACE_ENTRY(IDispatch)
        COM_INTERFACE_ENTRY(ISupportErrorInfo)
    END_COM_MAP()

    // Replaces the owner (null: none). Takes no lock on the dialog and no
    // reference to it.
    void SetOwner(CTuloDialogBase* owner) noexcept;
    // The owner; without one a COleException carrying E_FAIL is thrown.
    CTuloDialogBase* GetOwner();

    // ISupportErrorInfo: S_OK for ITuloWindow only.
    STDMETHOD(InterfaceSupportsErrorInfo)(REFIID iid) override;

    // ITuloWindow. Every property: E_POINTER for a null out pointer; E_FAIL
    // without an owner (no error information, nothing written); a refusal of
    // the owner's window becomes its HRESULT with the refusal's text as the
    // thread's error information. An out value is written only on success.
    // A flag reads VARIANT_TRUE for any set bit; a put counts only
    // VARIANT_TRUE as true.
    STDMETHOD(get_type)(TuloWindowTypes* value) override;
    STDMETHOD(put_type)(TuloWindowTypes value) override;
    STDMETHOD(get_isApplicationWindow)(VARIANT_BOOL* value) override;
    STDMETHOD(put_isApplicationWindow)(VARIANT_BOOL value) override;
    STDMETHOD(get_isMinimizedBox)(VARIANT_BOOL* value) override;
    STDMETHOD(put_isMinimizedBox)(VARIANT_BOOL value) override;
    STDMETHOD(get_isMaximizedBox)(VARIANT_BOOL* value) override;
    STDMETHOD(put_isMaximizedBox)(VARIANT_BOOL value) override;
    STDMETHOD(get_isResizable)(VARIANT_BOOL* value) override;
    STDMETHOD(put_isResizable)(VARIANT_BOOL value) override;
    STDMETHOD(get_isAlwaysOnTop)(VARIANT_BOOL* value) override;
    STDMETHOD(put_isAlwaysOnTop)(VARIANT_BOOL value) override;
    STDMETHOD(get_isFullScreen)(VARIANT_BOOL* value) override;
    STDMETHOD(put_isFullScreen)(VARIANT_BOOL value) override;

private:
    // Runs `operation` on the owner under the object's lock and turns what
    // it throws into the method's result.
    template <class Operation>
    HRESULT OnOwner(Operation&& operation) noexcept;
    // A flag read through `read` into *value.
    template <class Read>
    HRESULT GetFlag(VARIANT_BOOL* value, Read&& read) noexcept;

    CTuloDialogBase* m_owner = nullptr;  // not owned
};
