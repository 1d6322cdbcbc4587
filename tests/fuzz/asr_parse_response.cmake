voxbee_add_fuzz(asr_parse_response
  TARGET ${CMAKE_SOURCE_DIR}/tests/fuzz/ParseResponseFuzz.cpp
  SOURCES ${CMAKE_SOURCE_DIR}/src/speech/recognition/ASRProtocol.cpp
          ${CMAKE_SOURCE_DIR}/src/speech/recognition/ASRResponse.cpp
          ${CMAKE_SOURCE_DIR}/src/speech/recognition/ASRError.cpp
          ${CMAKE_SOURCE_DIR}/src/speech/recognition/RecognitionFailure.cpp
          ${CMAKE_SOURCE_DIR}/src/speech/recognition/VolcengineRecognizerError.cpp
          ${CMAKE_SOURCE_DIR}/src/speech/recognition/Gzip.cpp
  RUNS 200000)
