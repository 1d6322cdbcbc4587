# Update archives: libarchive extraction with its entry checks, then the manifest.
voxbee_add_fuzz(update_archive
  TARGET ${VOXBEE_ROOT}/tests/fuzz/UpdateArchiveFuzz.cpp
  SOURCES
    ${VOXBEE_ROOT}/src/platform/linux/LibarchiveExtractor.cpp
    ${VOXBEE_ROOT}/src/platform/BundleManifest.cpp)
