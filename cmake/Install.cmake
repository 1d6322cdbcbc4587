# Installation and the Debian package.
#
# The program runs from its signed bundle, laid out and signed by
# scripts/package-bundle exactly as an update delivers it:
#   <prefix>/lib/voxbee/Voxbee.app/{bin/voxbee, Info.json, Resources/, _CodeSignature/}
#   <prefix>/bin/voxbee -> ../lib/voxbee/Voxbee.app/bin/voxbee
# The program finds its bundle from the real path of its executable, so the
# launcher link works from anywhere.
#
#   -DVOXBEE_BACKEND_BASE_URL=https://...   the backend the installed program talks to
#   -DVOXBEE_SIGNING_KEY_DIR=/path          update-signing.key and update-signing-key.pem
#                                           (without it a development key is made in the build folder)
#   -DVOXBEE_BUNDLE_STRIP=OFF               keep debug information in the bundled program

set(VOXBEE_BACKEND_BASE_URL "http://127.0.0.1:8080" CACHE STRING "Backend base URL written into the bundle's Info.json")
set(VOXBEE_SIGNING_KEY_DIR "" CACHE PATH "Folder with update-signing.key and update-signing-key.pem; empty: a development key in the build folder")
set(VOXBEE_BUNDLE_VERSION "${PROJECT_VERSION}" CACHE STRING "CFBundleVersion (build number) of the bundle")
option(VOXBEE_BUNDLE_STRIP "Strip debug information from the bundled program" ON)

if(VOXBEE_BACKEND_BASE_URL MATCHES "[\"\\\\]" OR NOT VOXBEE_BACKEND_BASE_URL MATCHES "^https?://[^/]+")
  message(FATAL_ERROR "VOXBEE_BACKEND_BASE_URL must be an http:// or https:// address without quotes: ${VOXBEE_BACKEND_BASE_URL}")
endif()

set(VOXBEE_PACKAGE_BUNDLE ${CMAKE_SOURCE_DIR}/scripts/package-bundle)
set(VOXBEE_BUNDLE_ROOT ${CMAKE_BINARY_DIR}/bundle)
set(VOXBEE_BUNDLE_DIR ${VOXBEE_BUNDLE_ROOT}/Voxbee.app)

if(VOXBEE_SIGNING_KEY_DIR)
  get_filename_component(voxbee_key_dir "${VOXBEE_SIGNING_KEY_DIR}" ABSOLUTE)
  foreach(f update-signing.key update-signing-key.pem)
    if(NOT EXISTS ${voxbee_key_dir}/${f})
      message(FATAL_ERROR "VOXBEE_SIGNING_KEY_DIR has no ${f}: ${voxbee_key_dir} (make a pair with: scripts/package-bundle keygen DIR)")
    endif()
  endforeach()
  set(voxbee_key_depends ${voxbee_key_dir}/update-signing.key ${voxbee_key_dir}/update-signing-key.pem)
else()
  # Bundles signed with this key are refused as updates by every other
  # installation; fine for development, never for a release.
  set(voxbee_key_dir ${CMAKE_BINARY_DIR}/signing-key)
  add_custom_command(
    OUTPUT ${voxbee_key_dir}/update-signing.key ${voxbee_key_dir}/update-signing-key.pem
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${voxbee_key_dir}
    COMMAND sh ${VOXBEE_PACKAGE_BUNDLE} keygen ${voxbee_key_dir}
    COMMENT "Making a development signing key for the bundle"
    VERBATIM)
  set(voxbee_key_depends ${voxbee_key_dir}/update-signing.key ${voxbee_key_dir}/update-signing-key.pem)
endif()

file(GLOB_RECURSE voxbee_resource_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/*)

set(voxbee_bundle_binary $<TARGET_FILE:voxbee>)
set(voxbee_strip_command)
if(VOXBEE_BUNDLE_STRIP AND CMAKE_STRIP)
  set(voxbee_bundle_binary ${VOXBEE_BUNDLE_ROOT}/voxbee.stripped)
  set(voxbee_strip_command COMMAND ${CMAKE_STRIP} --strip-debug -o ${voxbee_bundle_binary} $<TARGET_FILE:voxbee>)
endif()

set(voxbee_bundle_stamp ${VOXBEE_BUNDLE_ROOT}/bundle.stamp)
add_custom_command(
  OUTPUT ${voxbee_bundle_stamp}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${VOXBEE_BUNDLE_DIR} ${voxbee_bundle_stamp}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VOXBEE_BUNDLE_ROOT}
  ${voxbee_strip_command}
  COMMAND sh ${VOXBEE_PACKAGE_BUNDLE} bundle ${VOXBEE_BUNDLE_DIR}
          --binary ${voxbee_bundle_binary}
          --version ${PROJECT_VERSION}
          --build ${VOXBEE_BUNDLE_VERSION}
          --base-url ${VOXBEE_BACKEND_BASE_URL}
          --resources ${CMAKE_SOURCE_DIR}/resources
          --public-key ${voxbee_key_dir}/update-signing-key.pem
  COMMAND sh ${VOXBEE_PACKAGE_BUNDLE} sign ${VOXBEE_BUNDLE_DIR} ${voxbee_key_dir}/update-signing.key
  COMMAND ${CMAKE_COMMAND} -E touch ${voxbee_bundle_stamp}
  DEPENDS voxbee ${VOXBEE_PACKAGE_BUNDLE} ${voxbee_resource_files} ${voxbee_key_depends}
  COMMENT "Laying out and signing Voxbee.app"
  VERBATIM)
add_custom_target(voxbee_bundle ALL DEPENDS ${voxbee_bundle_stamp})

# The launcher: a relative link, so that it holds under DESTDIR and in the package.
set(voxbee_launcher ${VOXBEE_BUNDLE_ROOT}/launcher/voxbee)
file(MAKE_DIRECTORY ${VOXBEE_BUNDLE_ROOT}/launcher)
file(CREATE_LINK ../lib/voxbee/Voxbee.app/bin/voxbee ${voxbee_launcher} SYMBOLIC)

install(DIRECTORY ${VOXBEE_BUNDLE_DIR} DESTINATION lib/voxbee USE_SOURCE_PERMISSIONS COMPONENT voxbee)
install(FILES ${voxbee_launcher} DESTINATION bin COMPONENT voxbee)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/local.qmr.voxbee.desktop DESTINATION share/applications COMPONENT voxbee)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/voxbee.svg DESTINATION share/icons/hicolor/scalable/apps COMPONENT voxbee)
# Not enabled by installing: copy it to ~/.config/autostart (see README).
install(FILES ${CMAKE_SOURCE_DIR}/packaging/local.qmr.voxbee-autostart.desktop DESTINATION share/voxbee COMPONENT voxbee)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION share/doc/voxbee COMPONENT voxbee)
if(TARGET voxbee-server)
  install(TARGETS voxbee-server RUNTIME DESTINATION bin COMPONENT server)
  # The offline answerer's own copy, found beside bin/ as ../share/voxbee-server/.
  install(FILES ${CMAKE_SOURCE_DIR}/resources/MacShortcutsKnowledge.md DESTINATION share/voxbee-server COMPONENT server)
  install(FILES ${CMAKE_SOURCE_DIR}/server/README.md DESTINATION share/doc/voxbee-server COMPONENT server)
  # The service only comes with the package: its paths are the package's
  # (/usr/bin, /etc), so a plain `make install` leaves /etc and systemd alone.
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/server/voxbee-server.service DESTINATION /lib/systemd/system
          COMPONENT server EXCLUDE_FROM_ALL)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/server/voxbee-server.default DESTINATION /etc/default
          RENAME voxbee-server COMPONENT server EXCLUDE_FROM_ALL)
endif()

# The end-to-end test of the installed tree checks the bundle's signature
# with the program's own verifier.
if(TARGET e2e)
  target_link_libraries(e2e PRIVATE voxbee_platform)
  add_dependencies(e2e voxbee_bundle)
endif()

# Two packages from one build: the desktop program and the backend, so that a
# server machine does not pull in the desktop stack. Library dependencies come
# from dpkg-shlibdeps; what is only loaded at run time (plugins, data, fonts,
# programs) is listed here.
set(CPACK_PACKAGE_NAME voxbee)
set(CPACK_PACKAGE_VENDOR "local.qmr")
set(CPACK_PACKAGE_CONTACT "voxbee maintainers <voxbee@localhost>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL voxbee server)
set(CPACK_COMPONENTS_GROUPING IGNORE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_VOXBEE_PACKAGE_NAME voxbee)
set(CPACK_DEBIAN_VOXBEE_PACKAGE_SECTION utils)
set(CPACK_COMPONENT_VOXBEE_DESCRIPTION "柚柚：教快捷键的语音助手
柚柚 lives in the system tray and teaches keyboard shortcuts: ask by voice,
hear the answer, and practise in guided lessons. It talks to a voxbee-server
backend (package voxbee-server).")
# The X11 platform plugin comes with libqt6gui6 and audio output with
# libqt6multimedia6 (both from dpkg-shlibdeps); input methods are plugins of
# qt6-qpa-plugins. Chinese text needs a CJK font, the system voice its data,
# opening folders and mail links xdg-utils, HTTPS the CA certificates.
set(CPACK_DEBIAN_VOXBEE_PACKAGE_DEPENDS
    "qt6-qpa-plugins, fonts-noto-cjk | fonts-wqy-microhei | fonts-wqy-zenhei, espeak-ng-data, xdg-utils, ca-certificates")
set(CPACK_DEBIAN_VOXBEE_PACKAGE_RECOMMENDS "pulseaudio | pipewire-pulse")
set(CPACK_DEBIAN_VOXBEE_PACKAGE_SUGGESTS "gnome-keyring | kwalletmanager, voxbee-server")

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME voxbee-server)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION net)
set(CPACK_COMPONENT_SERVER_DESCRIPTION "柚柚后台服务：sign-in, answers and speech for 柚柚
The reference backend of the voxbee desktop program, run as the systemd
service voxbee-server.service: e-mail sign-in codes, streamed answers (an
OpenAI-compatible service or the offline answerer), speech from espeak-ng or a
cloud service, diagnostics and update records. Its data is in SQLite under
/var/lib/voxbee-server, or in PostgreSQL.")
# The SQL driver is a plugin; espeak-ng speaks only with its data.
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS "libqt6sql6-sqlite, espeak-ng-data, ca-certificates, adduser")
set(CPACK_DEBIAN_SERVER_PACKAGE_SUGGESTS "libqt6sql6-psql")
# Earlier versions shipped the server inside the voxbee package.
set(CPACK_DEBIAN_SERVER_PACKAGE_REPLACES "voxbee (<= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
    ${CMAKE_SOURCE_DIR}/packaging/server/postinst
    ${CMAKE_SOURCE_DIR}/packaging/server/prerm
    ${CMAKE_SOURCE_DIR}/packaging/server/postrm
    ${CMAKE_SOURCE_DIR}/packaging/server/conffiles)
include(CPack)
