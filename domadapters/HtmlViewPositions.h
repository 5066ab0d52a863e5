// Positions of the HTML view control's operations that the adapters call,
// per build (see HtmlViewInterfaces.h for how they are counted).
#pragma once

#include "base/TargetPlatform.h"

namespace HtmlViewPositions {

constexpr bool kLegacy = TargetPlatform::kLegacyControlLayout;

// IHtmlViewBrowser (the same in every build).
constexpr int kBrowserNavigate = 7;
constexpr int kBrowserStop = 9;
constexpr int kBrowserBusy = 10;
constexpr int kBrowserDocument = 41;

// IHtmlViewDocument (the same in every build).
constexpr int kDocumentLastModified = 20;
constexpr int kDocumentReferrer = 21;
constexpr int kDocumentTitle = 23;
constexpr int kDocumentUrl = 24;
constexpr int kDocumentPutBgColor = 25;
constexpr int kDocumentGetBgColor = 26;
constexpr int kDocumentPutFgColor = 27;
constexpr int kDocumentGetFgColor = 28;
constexpr int kDocumentPutLinkColor = 29;
constexpr int kDocumentGetLinkColor = 30;
constexpr int kDocumentPutAlinkColor = 31;
constexpr int kDocumentGetAlinkColor = 32;
constexpr int kDocumentPutVlinkColor = 33;
constexpr int kDocumentGetVlinkColor = 34;
constexpr int kDocumentPutCookie = 35;
constexpr int kDocumentGetCookie = 36;
constexpr int kDocumentPutDomain = 37;
constexpr int kDocumentGetDomain = 38;
constexpr int kDocumentClose = 40;
constexpr int kDocumentClear = 41;
constexpr int kDocumentWrite = 42;
constexpr int kDocumentWriteln = 43;

// IHtmlViewWindow.
constexpr int kWindowLength = 26;
constexpr int kWindowClearTimeout = 30;
constexpr int kWindowSetTimeout = kLegacy ? 42 : 48;

// IHtmlViewElement.
constexpr int kElementPutInnerHtml = kLegacy ? 16 : 18;
constexpr int kElementGetInnerHtml = kLegacy ? 17 : 19;
constexpr int kElementPutInnerText = kLegacy ? 18 : 20;
constexpr int kElementGetInnerText = kLegacy ? 19 : 21;

// IHtmlViewCollection.
constexpr int kCollectionLength = kLegacy ? 7 : 15;
constexpr int kCollectionItem = kLegacy ? 8 : 16;

}  // namespace HtmlViewPositions
