// Sound sources and the listener. Mixing onto a device is the window
// backend's; headless runs keep the model only.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/object.h"

namespace fl {

struct AudioClip {
  std::string name;
  int sampleRate = 44100;
  std::vector<float> samples;  // mono
  // Where set, `samples` are made by it on the clip's first play (or
  // Make()), so that a clip costs nothing before it is first heard: a
  // scene's sounds are not worked out while a slow phone waits for its
  // first frame.
  std::function<std::vector<float>()> make;
  void Make() {
    std::call_once(made_, [this] {
      if (make) samples = make();
      make = nullptr;
    });
  }

 private:
  std::once_flag made_;
};
using AudioClipRef = std::shared_ptr<AudioClip>;

class AudioSource : public Component {
 public:
  explicit AudioSource(AudioClipRef c = nullptr) : clip(std::move(c)) {}
  AudioClipRef clip;
  float volume = 1;
  bool enabled = true;
  void Play();
  void Stop();
  bool isPlaying() const;
  int playCount() const { return plays_; }
  double startedAt = -1;  // game time of the last Play()

 private:
  int plays_ = 0;
};

class AudioSystem {
 public:
  float listenerVolume = 1;  // master volume: the sound switch
  // A voice started by Play(); the device backend mixes and retires them.
  struct Voice {
    AudioClipRef clip;
    float volume;
    size_t cursor = 0;
  };
  std::vector<Voice> voices;
  void Start(const AudioClipRef& clip, float volume);
};

}  // namespace fl
