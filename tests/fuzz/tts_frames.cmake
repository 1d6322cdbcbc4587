voxbee_add_fuzz(tts_frames
  TARGET ${VOXBEE_ROOT}/tests/fuzz/tts_frames.cpp
  SOURCES ${VOXBEE_ROOT}/src/speech/output/VolcengineBidirectionalTTSProtocol.cpp)
