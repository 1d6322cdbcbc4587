voxbee_add_fuzz(gzip_decompress
  TARGET ${VOXBEE_ROOT}/tests/fuzz/GzipDecompressFuzz.cpp
  SOURCES ${VOXBEE_ROOT}/src/speech/recognition/Gzip.cpp
          ${VOXBEE_ROOT}/src/speech/recognition/ASRError.cpp)
