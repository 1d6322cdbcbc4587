voxbee_add_fuzz(gzip_decompress
  TARGET ${CMAKE_SOURCE_DIR}/tests/fuzz/GzipDecompressFuzz.cpp
  SOURCES ${CMAKE_SOURCE_DIR}/src/speech/recognition/Gzip.cpp
          ${CMAKE_SOURCE_DIR}/src/speech/recognition/ASRError.cpp
  RUNS 200000)
