# The server's voice sockets end to end: handshake, token check, WebSocket
# frames and the sessions behind both paths, over a socket pair fed in
# random splits.
voxbee_add_fuzz(server_voice_socket
  TARGET ${VOXBEE_ROOT}/tests/fuzz/ServerVoiceSocketFuzz.cpp
  SOURCES
    ${VOXBEE_ROOT}/server/src/http/HttpServer.cpp
    ${VOXBEE_ROOT}/server/src/http/HttpConnection.cpp
    ${VOXBEE_ROOT}/server/src/http/HttpResponder.cpp
    ${VOXBEE_ROOT}/server/src/http/HttpResponse.cpp
    ${VOXBEE_ROOT}/server/src/http/HttpParser.cpp
    ${VOXBEE_ROOT}/server/src/http/ChunkedDecoder.cpp
    ${VOXBEE_ROOT}/server/src/service/ServerLog.cpp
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
    ${VOXBEE_ROOT}/src/speech/recognition/ASRProtocol.cpp
    ${VOXBEE_ROOT}/src/speech/recognition/ASRResponse.cpp
    ${VOXBEE_ROOT}/src/speech/recognition/ASRError.cpp
    ${VOXBEE_ROOT}/src/speech/recognition/RecognitionFailure.cpp
    ${VOXBEE_ROOT}/src/speech/recognition/VolcengineRecognizerError.cpp
    ${VOXBEE_ROOT}/src/speech/recognition/Gzip.cpp)
