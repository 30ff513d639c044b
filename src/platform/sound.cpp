// Placeholder until the audio device is built.
#include "platform/sound.h"

namespace nebula {

std::unique_ptr<Sound> openSound() { return std::make_unique<SilentSound>(); }

}  // namespace nebula
