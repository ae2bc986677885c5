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

qt_add_library(brinvalk-desktop-download STATIC ${dl_dir}/download_screen.cpp ${dl_dir}/option_widgets.cpp)
set_target_properties(brinvalk-desktop-download PROPERTIES AUTOMOC ON)
add_library(brinvalk::downloadscreen ALIAS brinvalk-desktop-download)
target_link_libraries(brinvalk-desktop-download PUBLIC brinvalk-desktop-download-logic brinvalk-desktop)
target_link_libraries(brinvalk-desktop-program INTERFACE brinvalk-desktop-download)

if(BRINVALK_TESTS)
  # Offscreen QTest against the demo backend and the live one with nginx on loopback.
  file(GLOB dl_qtests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/screens/download/*_qtest.cpp)
  add_executable(brinvalk-desktop-download-qtests ${dl_qtests} ${CMAKE_CURRENT_SOURCE_DIR}/tests/screens/download/screens_fixture.hpp)
  set_target_properties(brinvalk-desktop-download-qtests PROPERTIES AUTOMOC ON)
  target_link_libraries(brinvalk-desktop-download-qtests PRIVATE brinvalk-desktop-download brinvalk::testkit Qt6::Test
    GTest::gtest)
  target_compile_definitions(brinvalk-desktop-download-qtests PRIVATE
    BRINVALK_DESKTOP="$<TARGET_FILE:brinvalk>"
    BRINVALK_GOLDEN="${CMAKE_CURRENT_SOURCE_DIR}/tests/golden"
    BRINVALK_SITE="${PROJECT_SOURCE_DIR}/testdata/mirror-site")
  brinvalk_runs_desktop(brinvalk-desktop-download-qtests)
  gtest_discover_tests(brinvalk-desktop-download-qtests DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endif()
