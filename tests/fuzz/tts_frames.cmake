voxbee_add_fuzz(tts_frames
  TARGET ${CMAKE_SOURCE_DIR}/tests/fuzz/tts_frames.cpp
  SOURCES ${CMAKE_SOURCE_DIR}/src/speech/output/VolcengineBidirectionalTTSProtocol.cpp)
