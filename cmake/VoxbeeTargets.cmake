# Source files are picked up by folder so that a new type only needs its file pair.
# The folders are the floors of the program, and the libraries follow them:
#   src/app/...               the roof: entry, wiring of real parts,
#                             run modes, self-test mains              -> voxbee_app (+ main.cpp -> voxbee)
#   src/<area>/widgets/...    a subsystem's windows, nothing else     -> voxbee_widgets
#   src/ui/...                the window kit every window uses        -> voxbee_widgets
#   src/<area>/...            subsystem logic, Qt Core only           -> voxbee_core
#   src/core/...              the log, key codes, small shared types  -> voxbee_core
#   src/platform/...          interfaces to the operating system      -> voxbee_core
#   src/platform/linux/...    Linux implementations                   -> voxbee_platform
#   src/platform/testing/...  fakes and the virtual clock             -> voxbee_testing
file(GLOB_RECURSE VOXBEE_ALL_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/src/*.cpp ${CMAKE_SOURCE_DIR}/src/*.h)

set(VOXBEE_CORE_SOURCES)
set(VOXBEE_WIDGETS_SOURCES)
set(VOXBEE_PLATFORM_SOURCES)
set(VOXBEE_TESTING_SOURCES)
set(VOXBEE_APP_SOURCES)
foreach(f IN LISTS VOXBEE_ALL_SOURCES)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/src ${f})
  if(rel STREQUAL "app/main.cpp")
    continue()
  elseif(rel MATCHES "^app/")
    list(APPEND VOXBEE_APP_SOURCES ${f})
  elseif(rel MATCHES "^platform/linux/")
    list(APPEND VOXBEE_PLATFORM_SOURCES ${f})
  elseif(rel MATCHES "^platform/testing/")
    list(APPEND VOXBEE_TESTING_SOURCES ${f})
  elseif(rel MATCHES "/widgets/" OR rel MATCHES "^ui/")
    list(APPEND VOXBEE_WIDGETS_SOURCES ${f})
  else()
    list(APPEND VOXBEE_CORE_SOURCES ${f})
  endif()
endforeach()

add_library(voxbee_core STATIC ${VOXBEE_CORE_SOURCES})
target_include_directories(voxbee_core PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(voxbee_core PUBLIC Qt6::Core ZLIB::ZLIB)
target_compile_definitions(voxbee_core PUBLIC VOXBEE_VERSION="${PROJECT_VERSION}")
# Only the files that look for resources in the source tree know its path, so
# that the other objects stay the same in every checkout (shared ccache hits).
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/src/speech/output/AssistantVoiceStyle.cpp
  ${CMAKE_SOURCE_DIR}/src/knowledge/MacShortcutKnowledgeBase.cpp
  PROPERTIES COMPILE_DEFINITIONS VOXBEE_SOURCE_DIR="${CMAKE_SOURCE_DIR}")

add_library(voxbee_platform STATIC ${VOXBEE_PLATFORM_SOURCES})
target_link_libraries(voxbee_platform PUBLIC voxbee_core
  Qt6::Network Qt6::WebSockets Qt6::Multimedia Qt6::DBus qt6keychain
  OpenSSL::Crypto PkgConfig::ESPEAK PkgConfig::MPG123 PkgConfig::LIBARCHIVE PkgConfig::XCB)

add_library(voxbee_widgets STATIC ${VOXBEE_WIDGETS_SOURCES})
target_link_libraries(voxbee_widgets PUBLIC voxbee_core voxbee_platform Qt6::Gui Qt6::Widgets)

add_library(voxbee_testing STATIC ${VOXBEE_TESTING_SOURCES})
target_link_libraries(voxbee_testing PUBLIC voxbee_core)

add_library(voxbee_app STATIC ${VOXBEE_APP_SOURCES})
target_link_libraries(voxbee_app PUBLIC voxbee_widgets voxbee_platform voxbee_core)

add_executable(voxbee ${CMAKE_SOURCE_DIR}/src/app/main.cpp)
target_link_libraries(voxbee PRIVATE voxbee_app)
