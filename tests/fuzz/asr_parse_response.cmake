voxbee_add_fuzz(asr_parse_response
  TARGET ${VOXBEE_ROOT}/tests/fuzz/ParseResponseFuzz.cpp
  SOURCES ${VOXBEE_ROOT}/src/speech/recognition/ASRProtocol.cpp
          ${VOXBEE_ROOT}/src/speech/recognition/ASRResponse.cpp
          ${VOXBEE_ROOT}/src/speech/recognition/ASRError.cpp
          ${VOXBEE_ROOT}/src/speech/recognition/RecognitionFailure.cpp
          ${VOXBEE_ROOT}/src/speech/recognition/VolcengineRecognizerError.cpp
          ${VOXBEE_ROOT}/src/speech/recognition/Gzip.cpp)
