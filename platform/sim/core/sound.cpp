// Sound and light records: the simulated terminal is silent and dark, but
// tests see what was sounded and lit.
#include <map>

#include "sim/core.h"

namespace sim {
namespace {

struct Records {
    std::mutex mutex;
    SoundCounts sound;
    std::map<std::string, int> leds;
};

Records &records() {
    static Records &r = *new Records; // never destroyed: threads may use it during exit
    return r;
}

} // namespace

SoundCounts sound_counts() {
    Records &r = records();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.sound;
}

void reset_sound_counts() {
    Records &r = records();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.sound = SoundCounts{};
}

void count_beep() {
    Records &r = records();
    std::lock_guard<std::mutex> lock(r.mutex);
    ++r.sound.beep;
}

void count_sysBeep() {
    Records &r = records();
    std::lock_guard<std::mutex> lock(r.mutex);
    ++r.sound.sysBeep;
}

void count_sysBeef() {
    Records &r = records();
    std::lock_guard<std::mutex> lock(r.mutex);
    ++r.sound.sysBeef;
}

int led_brightness(const std::string &name) {
    Records &r = records();
    std::lock_guard<std::mutex> lock(r.mutex);
    const auto it = r.leds.find(name);
    return it == r.leds.end() ? -1 : it->second;
}

void set_led_brightness(const std::string &name, int brightness) {
    Records &r = records();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.leds[name] = brightness;
}

void reset_leds() {
    Records &r = records();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.leds.clear();
}

} // namespace sim
