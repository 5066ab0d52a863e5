/*
 * Holds the built-in dialog settings markup as one wide literal, with its length fixed at compile
 * time.
 */
#include "app/DefaultSettingsMarkup.h"

const wchar_t DefaultDialogSettingsMarkup[] =
    L"<ui:dialog xmlns:ui=\"urn:schemas-tulokit-mixed1.0\">"
    L"\t\t\t\t\t\t"
    L"<title cssSelector=\"#e_window_title\" optional =\"true\">"
    L"\t\t\t\t\t\t\t"
    L"<buttonClose cssSelector=\"#e_close_btn\" cssClass=\"e_close_btn\" optional =\"true\"/>"
    L"\t\t\t\t\t\t\t"
    L"<buttonMinimize cssSelector=\"#e_minimize_btn\" cssClass=\"e_minimize_btn\" optional =\"true\"/>"
    L"\t\t\t\t\t\t"
    L"</title>"
    L"\t\t\t\t\t"
    L"</ui:dialog>";

// The joined literals end in one terminator; subtracting one drops it.
const size_t DefaultDialogSettingsMarkupLength = sizeof(DefaultDialogSettingsMarkup) / sizeof(wchar_t) - 1;
