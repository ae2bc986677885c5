# The download screen. Its rules (download_logic, the form as texts, the job
# list) are a library without Qt, tested without a display; the screen
# itself is a Qt library the program links. (The text-list rules it shares
# with other forms sit in the ui library but use no Qt.)
set(dl_dir ${CMAKE_CURRENT_SOURCE_DIR}/src/screens/download)
add_library(brinvalk-desktop-download-logic STATIC ${dl_dir}/option_texts.cpp ${dl_dir}/download_logic.cpp
  ${dl_dir}/download_form.cpp ${dl_dir}/job_list.cpp)
target_include_directories(brinvalk-desktop-download-logic PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src)
target_link_libraries(brinvalk-desktop-download-logic PUBLIC brinvalk-desktop-ui brinvalk-desktop-labels brinvalk-desktop-backend)

if(BRINVALK_TESTS)
  file(GLOB dl_logic_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/screens/download/*_test.cpp)
  add_executable(brinvalk-desktop-download-tests ${dl_logic_tests})
  target_link_libraries(brinvalk-desktop-download-tests PRIVATE brinvalk-desktop-download-logic brinvalk::testkit
    GTest::gtest GTest::gtest_main)
  gtest_discover_tests(brinvalk-desktop-download-tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endif()

