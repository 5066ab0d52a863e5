// Identifiers of the program's built-in resources. Read by the resource
// compiler as well as by C++, so it holds plain definitions only.
#pragma once

// Icon group of the program and of its dialogs.
#define IDI_VELMORA 128

// String table: the start page of the web application and the window title.
#define IDS_START_URL 132
#define IDS_WINDOW_TITLE 133

// Resource type of the high-resolution flag, and the flag's name.
#define VELMORA_HI_RES_TYPE "CEUX"
#define VELMORA_HI_RES_NAME "HI_RES_AWARE"
