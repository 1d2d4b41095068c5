#pragma once
// The platform's sound-file player and speech engine for the sound queue: Qt Multimedia
// and Qt TextToSpeech, driven by a local event loop on the audio thread.

#include "SoundQueue.h"

#include <memory>

namespace qv {

std::unique_ptr<ISoundPlayer> MakeQtSoundPlayer();
// Null when no speech engine is installed.
std::unique_ptr<ISpeechEngine> MakeQtSpeechEngine();

} // namespace qv
