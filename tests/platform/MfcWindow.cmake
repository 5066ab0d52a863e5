# Windows, dialogs, message and event-sink maps and the program entry of the
# class library.
velmora_add_test(mfc_window_tests SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/MfcWindowTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MfcEntryTest.cpp)
