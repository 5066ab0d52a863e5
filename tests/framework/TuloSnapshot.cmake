# The page snapshot of the framework dialog (captures of real windows, pixels
# read back, GDI calls counted), and the framework's control site with the
# dialog's answers to it (the URL-action policy differs between builds).
velmora_add_test(tulo_snapshot_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TuloSnapshotTest.cpp)
velmora_add_test(tulo_control_site_tests ALL_BUILDS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TuloControlSiteTest.cpp)
