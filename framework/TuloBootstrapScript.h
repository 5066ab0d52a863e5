// The bootstrap script of the framework's pages. Run in a page's script
// window (CTuloDialogBase::ExecScript) it defines window.tulo, unless the
// page already has a truthy window.tulo of its own: the namespace with its
// host and _nw slots (null until the host dialog stores the host object and
// the window object), the window-type numbers, the windowAttributes wrapper
// and window.getAttributes(). The page scripts of the web application rely
// on every name in it, so the text is fixed. A script error inside it is
// shown by its own alert and never reaches the caller.
#pragma once

extern const wchar_t TuloBootstrapScript[];
