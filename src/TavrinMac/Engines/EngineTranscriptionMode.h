// EngineTranscriptionMode.h - how an engine takes audio: live buffers (streaming) or finished
// utterances (batch). The session picks the transcription operation by it.
#pragma once

namespace TavrinMac {

enum class EngineTranscriptionMode {
    streaming,
    batch,
};

} // namespace TavrinMac
