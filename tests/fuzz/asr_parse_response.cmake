voxbee_add_fuzz(asr_parse_response
  TARGET ${VOXBEE_ROOT}/tests/fuzz/ParseResponseFuzz.cpp
  SOURCES ${VOXBEE_FUZZ_RECOGNITION_PROTOCOL_SOURCES})
