# What `cmake --install` puts where, and the Debian packages CPack makes of it (./dev package):
#   vantress       — the planner: program, desktop entry, icons, AppStream metainfo, manual page
#   vantress-sync  — the sync service: program, systemd unit, sample configuration, system user
# Package dependencies come from the libraries the programs link (dpkg-shlibdeps).

# cpack and `cmake --install` package what the build made instead of first building every target
# (the sanitized tests included): ./dev package builds before it packages.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(PACKAGING_DIR "${CMAKE_SOURCE_DIR}/packaging")
set(PACKAGING_BUILD_DIR "${CMAKE_BINARY_DIR}/packaging")
file(MAKE_DIRECTORY "${PACKAGING_BUILD_DIR}")

# Debian wants manual pages and changelogs compressed, without a time stamp in the header.
function(vantress_gzip source output)
  add_custom_command(
    OUTPUT "${output}"
    COMMAND sh -c "gzip -9n < \"$0\" > \"$1\"" "${source}" "${output}"
    DEPENDS "${source}"
    VERBATIM)
endfunction()

# The manual page's header names the version.
configure_file("${PACKAGING_DIR}/vantress.1" "${PACKAGING_BUILD_DIR}/vantress.1" @ONLY)
vantress_gzip("${PACKAGING_BUILD_DIR}/vantress.1" "${PACKAGING_BUILD_DIR}/vantress.1.gz")
vantress_gzip("${PACKAGING_DIR}/changelog" "${PACKAGING_BUILD_DIR}/changelog.gz")
add_custom_target(packaging_files ALL
  DEPENDS "${PACKAGING_BUILD_DIR}/vantress.1.gz" "${PACKAGING_BUILD_DIR}/changelog.gz")

configure_file("${PACKAGING_DIR}/com.vantressapp.app.metainfo.xml"
  "${PACKAGING_BUILD_DIR}/com.vantressapp.app.metainfo.xml" @ONLY)

# --- the planner ----------------------------------------------------------------------------------
install(TARGETS vantress RUNTIME DESTINATION bin COMPONENT planner)
install(FILES "${PACKAGING_DIR}/com.vantressapp.app.desktop"
  DESTINATION share/applications COMPONENT planner)
install(DIRECTORY "${CMAKE_BINARY_DIR}/icons/hicolor"
  DESTINATION share/icons COMPONENT planner)
install(FILES "${ICON_SVG}" DESTINATION share/icons/hicolor/scalable/apps
  RENAME com.vantressapp.app.svg COMPONENT planner)
install(FILES "${PACKAGING_BUILD_DIR}/com.vantressapp.app.metainfo.xml"
  DESTINATION share/metainfo COMPONENT planner)
install(FILES "${PACKAGING_BUILD_DIR}/vantress.1.gz" DESTINATION share/man/man1 COMPONENT planner)
install(FILES "${PACKAGING_DIR}/copyright" "${PACKAGING_BUILD_DIR}/changelog.gz"
  DESTINATION share/doc/vantress COMPONENT planner)

set(VANTRESS_PACKAGE_COMPONENTS planner)

# --- the sync service, once it is part of the build -----------------------------------------------
if(TARGET vantress-sync)
  include("${PACKAGING_DIR}/sync/Install.cmake")
  list(APPEND VANTRESS_PACKAGE_COMPONENTS sync)
endif()

# --- Debian packages ------------------------------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vantress)
set(CPACK_PACKAGE_VENDOR vantressapp)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "vantressapp <privacy@vantressapp.com>")
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/packages")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL ${VANTRESS_PACKAGE_COMPONENTS})
set(CPACK_DEB_COMPONENT_INSTALL ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://vantressapp.com/")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)

set(CPACK_DEBIAN_PLANNER_PACKAGE_NAME vantress)
set(CPACK_DEBIAN_PLANNER_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PLANNER_DESCRIPTION "local-first personal planner
Vantress keeps tasks scheduled by day or bucket (with tags, sub-tasks,
notes and priority quadrants), a weekly plan, long-term objectives with
key results, projects and habits, and quick thoughts in one window.
Everything is stored on this machine; sync to a hosted account or to a
vantress-sync service is optional.")

include(CPack)

# Builds the packages and checks their contents, lintian, the validators and the extracted planner.
add_test(NAME debian_packages
  COMMAND bash "${CMAKE_SOURCE_DIR}/tests/packaging/check_packages.sh" "${CMAKE_BINARY_DIR}")
set_tests_properties(debian_packages PROPERTIES TIMEOUT 900)
