// The built-in default dialog settings: what every page without a settings
// block of its own gets.
#pragma once

#include <cstddef>

// A title element #e_window_title holding a close button #e_close_btn and a
// minimise button #e_minimize_btn, all optional. One line, indented with TAB
// characters; the reader accepts the blank before "=" of each `optional`.
extern const wchar_t DefaultDialogSettingsMarkup[];
// Its length in characters, without the terminator.
extern const size_t DefaultDialogSettingsMarkupLength;
