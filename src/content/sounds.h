// The game's short sound effects. They are synthesised on first use instead
// of shipped as files: a few hundred milliseconds of tones and noise cost
// nothing to build and keep the assets folder free of audio.
#pragma once

#include <string>

#include "platform/audio.h"

namespace content {

// "coin", "purchase", "tap", "jump", "skid", "countdown" or "go": 44.1 kHz
// mono, built once and shared afterwards. nullptr for any other name.
fl::AudioClipRef SoundClip(const std::string& name);

}  // namespace content
