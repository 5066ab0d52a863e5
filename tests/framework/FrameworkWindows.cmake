# Address acceptance, window attributes and styles, the in-memory dialog
# template and the hidden owner window.
velmora_add_test(address_rules_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/AddressRulesTest.cpp ${CMAKE_CURRENT_LIST_DIR}/AddressRulesTest.rc)
# Every build: the task-bar button follows the application-window bit on all
# but one of them.
velmora_add_test(window_attributes_tests ALL_BUILDS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/WindowAttributesTest.cpp ${CMAKE_CURRENT_LIST_DIR}/WindowAttributesSupport.cpp)
velmora_add_test(dialog_template_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DialogTemplateTest.cpp ${CMAKE_CURRENT_LIST_DIR}/WindowAttributesSupport.cpp)
