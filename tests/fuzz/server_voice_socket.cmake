# The server's voice sockets end to end: handshake, token check, WebSocket
# frames and the sessions behind both paths, over a socket pair fed in
# random splits.
voxbee_add_fuzz(server_voice_socket
  TARGET ${VOXBEE_ROOT}/tests/fuzz/ServerVoiceSocketFuzz.cpp
  SOURCES
    ${VOXBEE_FUZZ_HTTP_SERVER_SOURCES}
    ${VOXBEE_ROOT}/server/src/service/RequestDecoding.cpp
    ${VOXBEE_ROOT}/server/src/auth/AuthService.cpp
    ${VOXBEE_ROOT}/server/src/storage/Database.cpp
    ${VOXBEE_ROOT}/server/src/storage/DatabaseConfig.cpp
    ${VOXBEE_ROOT}/server/src/storage/SqlResult.cpp
    ${VOXBEE_ROOT}/server/src/storage/RateLimiter.cpp
    ${VOXBEE_ROOT}/server/src/voice/VoiceGateway.cpp
    ${VOXBEE_ROOT}/server/src/voice/VoiceSocket.cpp
    ${VOXBEE_ROOT}/server/src/voice/TestTranscriptEndpoint.cpp
    ${VOXBEE_ROOT}/server/src/voice/TestTranscriptSession.cpp
    ${VOXBEE_ROOT}/server/src/voice/SynthesisSession.cpp
    ${VOXBEE_ROOT}/src/speech/output/VolcengineBidirectionalTTSProtocol.cpp
    ${VOXBEE_FUZZ_RECOGNITION_PROTOCOL_SOURCES})
