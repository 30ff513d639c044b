// Arbitrary bytes as a recording given to --replay. The parser must refuse
// them with a RecordingError or read them; what it reads, written out again
// line by line, must read back the same.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "replay/recording.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    nebula::Recording read;
    try {
        read = nebula::parseRecording(in);
    } catch (const nebula::RecordingError&) {
        return 0;
    }
    std::string written = nebula::formatHeader(read.header) + "\n";
    for (const nebula::RecordedEvent& e : read.events) written += nebula::formatEvent(e) + "\n";
    // A RecordingError here escapes and ends the run as a finding.
    std::istringstream again(written);
    nebula::Recording back = nebula::parseRecording(again);
    const nebula::RecordingHeader& h = read.header;
    if (back.header.version != h.version || back.header.seed != h.seed ||
        back.header.gameVersion != h.gameVersion || back.header.muted != h.muted ||
        back.events != read.events)
        __builtin_trap();
    return 0;
}
