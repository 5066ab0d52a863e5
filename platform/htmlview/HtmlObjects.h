// The control's object model: browser, document, window, element and
// collection objects over the node tree, each scriptable through IDispatchEx.
//
// Ownership: the view holds its browser and its current document. A document
// holds its tree, its window and its script engine; the window and every
// element and collection hold their document. The document's Close (when the
// view replaces it or goes away) breaks the document/window/engine cycle and
// drops every value that scripts stored on its objects, so nothing is kept
// alive after the view is gone except what outside callers still hold.
//
// Each family of objects has a header of its own; this one brings them all.
#pragma once

#include "BrowserObject.h"
#include "CollectionObject.h"
#include "DocumentObject.h"
#include "ElementObject.h"
#include "ScriptCore.h"
#include "ScriptHost.h"
#include "ScriptSweep.h"
#include "WindowObject.h"
