# What `cmake --install` puts under the prefix: both programs, the desktop
# entry and icon that put the desktop program into application menus, and
# the licence notices the About screen shows. Everything else the programs
# read at run time is compiled in.
include(GNUInstallDirs)
set(brinvalk_app_id com.mostrevallen.brinvalk)

install(TARGETS brinvalk-cli brinvalk RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The application icon: the logo of the window (ui/form_rows.cpp, light
# variant) on a square canvas, around the Lucide glyph it draws.
set(icon_glyph_svg ${CMAKE_SOURCE_DIR}/apps/brinvalk/icons/bug.svg)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${icon_glyph_svg})
file(READ ${icon_glyph_svg} icon_glyph)
string(REGEX MATCH "<svg[^>]*>(.*)</svg>" _ "${icon_glyph}")
set(app_icon_svg ${CMAKE_CURRENT_BINARY_DIR}/install/${brinvalk_app_id}.svg)
file(CONFIGURE OUTPUT ${app_icon_svg} CONTENT "<?xml version=\"1.0\" encoding=\"UTF-8\"?>
<!-- Brinvalk; the glyph is Lucide's \"bug\" (ISC licence). -->
<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" viewBox=\"0 0 256 256\">
  <rect x=\"9.5\" y=\"8\" width=\"237\" height=\"240\" rx=\"52\" fill=\"#0e3b43\"/>
  <g transform=\"translate(47.5 48) scale(6.6666667)\" fill=\"none\" stroke=\"#fbf9f4\" stroke-width=\"2\"
     stroke-linecap=\"round\" stroke-linejoin=\"round\">${CMAKE_MATCH_1}</g>
</svg>
")
install(FILES ${app_icon_svg} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

install(FILES ${CMAKE_BINARY_DIR}/apps/brinvalk/notices/third-party-notices.txt DESTINATION ${CMAKE_INSTALL_DOCDIR})

install(CODE "
  set(BRINVALK_ENTRY_TEMPLATE \"${CMAKE_CURRENT_LIST_DIR}/${brinvalk_app_id}.desktop.in\")
  set(BRINVALK_ENTRY_WORK \"${CMAKE_CURRENT_BINARY_DIR}/install\")
  set(BRINVALK_ENTRY_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  set(BRINVALK_ENTRY_DATADIR \"${CMAKE_INSTALL_DATADIR}\")
  include(\"${CMAKE_CURRENT_LIST_DIR}/desktop_entry.cmake\")")

if(BRINVALK_TESTS)
  # Installs into a temporary prefix and runs the programs from there.
  add_test(NAME brinvalk-install
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/install_test.sh ${CMAKE_COMMAND} ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR}
      ${PROJECT_VERSION})
  set_tests_properties(brinvalk-install PROPERTIES TIMEOUT 300)
endif()
