// The bootstrap script's text. The page scripts of the web application rely
// on every name in it (its own error text included), so it is fixed.
#include "framework/TuloBootstrapScript.h"

#include <cwchar>

// The for-in loop returns early when window has an enumerable, truthy tulo, leaving it untouched.
// Otherwise it builds tulo with null host and _nw, the windowTypes numbers 1 to 4, and a
// windowAttributes constructor whose accessors read and write fields of the wrapped object
// (setType writes w.type). getAttributes wraps whatever tulo._nw holds when it is called, so the
// window object must be stored first.
const wchar_t TuloBootstrapScript[] =
    L"try{(function() {var wnd = window;for(var obj in wnd) {if(obj == 'tulo' && wnd.tulo)return;}var rt;var o;"
    L"rt = wnd.tulo = {host: null,_nw: null,windowTypes: { normal: 1, utility: 2, custom: 3, screen: 4 }};"
    L"o = rt.windowAttributes = function(oWindow) {this.w = oWindow;};"
    L"o.prototype = {setType: function(v) {this.w.type = v;},getType: function() {return this.w.type;},"
    L"setApplicationWindow: function(v) {this.w.isApplicationWindow = v;},"
    L"getApplicationWindow: function() {return this.w.isApplicationWindow;},"
    L"setMinimizedBox: function(v) {this.w.isMinimizedBox = v;},"
    L"getMinimizedBox: function() {return this.w.isMinimizedBox;},"
    L"setMaximizedBox: function(v) {this.w.isMaximizedBox = v;},"
    L"getMaximizedBox: function() {return this.w.isMaximizedBox;},"
    L"setResizable: function(v) {this.w.isResizable = v;},getResizable: function() {return this.w.isResizable;},"
    L"setAlwaysOnTop: function(v) {this.w.isAlwaysOnTop = v;},"
    L"getAlwaysOnTop: function() {return this.w.isAlwaysOnTop;},"
    L"setFullScreen: function(v) {this.w.isFullScreen = v;},getFullScreen: function() {return this.w.isFullScreen;}};"
    L"wnd.getAttributes = function() {return new tulo.windowAttributes(window.tulo._nw);};})(); }"
    L"catch(e){alert('Error(ExtInitScript): ' + e.description);}";
