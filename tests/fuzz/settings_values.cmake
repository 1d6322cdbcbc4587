# The stored settings file and the typed reads of its values.
voxbee_add_fuzz(settings_values
  TARGET ${VOXBEE_ROOT}/tests/fuzz/SettingsValuesFuzz.cpp
  SOURCES
    ${VOXBEE_ROOT}/src/platform/linux/QtSettings.cpp
    ${VOXBEE_ROOT}/src/platform/Settings.cpp
    ${VOXBEE_ROOT}/src/core/AppLog.cpp
    ${VOXBEE_ROOT}/src/platform/XdgDirectories.cpp)
