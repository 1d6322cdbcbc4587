# The backend's update record and the bundle's Info.json.
voxbee_add_fuzz(update_info
  TARGET ${VOXBEE_ROOT}/tests/fuzz/UpdateInfoFuzz.cpp
  SOURCES
    ${VOXBEE_ROOT}/src/update/AppUpdateInfo.cpp
    ${VOXBEE_ROOT}/src/platform/BundleInfo.cpp)
