# The vantress-sync package: the service, its systemd unit, a sample configuration without
# secrets, and maintainer scripts that create the system user, the data directory and a
# configuration with fresh secrets on first install.
set(SYNC_PACKAGING_DIR "${CMAKE_CURRENT_LIST_DIR}")

# The manual page's header names the version.
configure_file("${SYNC_PACKAGING_DIR}/vantress-sync.1" "${PACKAGING_BUILD_DIR}/vantress-sync.1" @ONLY)
vantress_gzip("${PACKAGING_BUILD_DIR}/vantress-sync.1" "${PACKAGING_BUILD_DIR}/vantress-sync.1.gz")
add_custom_target(sync_packaging_files ALL DEPENDS "${PACKAGING_BUILD_DIR}/vantress-sync.1.gz")

install(TARGETS vantress-sync RUNTIME DESTINATION bin COMPONENT sync)
install(FILES "${SYNC_PACKAGING_DIR}/vantress-sync.service"
  DESTINATION /lib/systemd/system COMPONENT sync)
install(FILES "${SYNC_PACKAGING_DIR}/vantress-sync.sample.json"
  DESTINATION share/doc/vantress-sync/examples RENAME vantress-sync.json COMPONENT sync)
install(FILES "${PACKAGING_BUILD_DIR}/vantress-sync.1.gz" DESTINATION share/man/man1 COMPONENT sync)
install(FILES "${PACKAGING_DIR}/copyright" "${PACKAGING_BUILD_DIR}/changelog.gz"
  DESTINATION share/doc/vantress-sync COMPONENT sync)

set(CPACK_DEBIAN_SYNC_PACKAGE_NAME vantress-sync)
set(CPACK_DEBIAN_SYNC_PACKAGE_SECTION net)
set(CPACK_DEBIAN_SYNC_PACKAGE_DEPENDS adduser)
set(CPACK_DEBIAN_SYNC_PACKAGE_CONTROL_EXTRA
  "${SYNC_PACKAGING_DIR}/postinst" "${SYNC_PACKAGING_DIR}/prerm" "${SYNC_PACKAGING_DIR}/postrm")
set(CPACK_DEBIAN_SYNC_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_DEBIAN_SYNC_DESCRIPTION "sync service for the Vantress planner
vantress-sync keeps one planner document per user and signs users in
with a six-digit code sent by e-mail, so that several Vantress
installations can sync through a machine of your own instead of a
hosted account.")
