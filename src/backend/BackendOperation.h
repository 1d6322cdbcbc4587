#pragma once

// Which kind of backend call failed; it only chooses the user text.
enum class BackendOperation {
    general,
    login, // requesting or submitting a login code
    chat,  // the streamed answer
    voice, // enhanced-voice synthesis
};
