// Settings-file entries that no menu reaches: the contactless URL parameters,
// logo mode, IP flag, card check, the dial numbers of the settings file and
// the screen turn-off time. Each waits at most 20 s for a key.
#include "settingentries.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "dialogues.h"
#include "errors.h"
#include "globalparams.h"
#include "pos_lcd.h"
#include "settings.h"

namespace {

constexpr const char *kHelp = "press arrow keys to change";

int readInt(const char *section, const char *key) {
    int value = 0;
    if (ini_get_int(section, key, &value) < 0)
        value = 0;
    return value;
}

// Yes or no on the arrow keys, kept as 0 or 1 in the settings file.
int32_t yesNo(const char *section, const char *key, const char *yes, const char *no) {
    int value = readInt(section, key) != 0 ? 1 : 0;
    const int32_t r = settings::arrowChoice(
        value, [](int &v, bool) { v = v != 0 ? 0 : 1; }, [yes, no](int v) { return std::string(v != 0 ? yes : no); },
        kHelp, nullptr);
    if (r == ESuccess && !settings::storeSetting(section, key, value))
        settings::beep();
    return r;
}

// A settings key of digits: the current value (at most 4 characters) is
// edited; Enter with at least one digit stores it, commits and reloads the
// file. With `requireCurrent`, a key that cannot be read ends it at once
// (-40).
int32_t digitsSetting(const char *caption, const char *section, const char *key, std::size_t maxDigits,
                      bool requireCurrent, std::string *stored) {
    settings::title(caption);
    char current[5] = {0};
    if (ini_get_string(section, key, current, sizeof current) < 0 && requireCurrent)
        return EEr_OperationFailed;
    settings::DigitEditor editor;
    editor.text = current;
    editor.maxDigits = maxDigits;
    editor.backClearsAll = true;
    const int32_t r = editor.run();
    if (r != ESuccess)
        return r;
    if (settings::storeSetting(section, key, editor.text.c_str()))
        ini_reinit();
    else
        settings::beep();
    if (stored != nullptr)
        *stored = editor.text;
    return ESuccess;
}

} // namespace

int32_t task_supsetting_logomode() {
    int mode = readInt("mifonline", "logomode");
    const int32_t r = settings::arrowChoice(
        mode,
        [](int &v, bool up) {
            if (up)
                v = v == 1 ? 3 : (v > 1 ? v - 1 : v);
            else
                v = v == 3 ? 1 : (v <= 2 ? v + 1 : v);
        },
        [](int v) {
            switch (v) {
            case 1: return std::string("logo mode:single");
            case 2: return std::string("logo mode:double");
            case 3: return std::string("logo mode:custom");
            default: return std::string();
            }
        },
        kHelp, nullptr);
    if (r == ESuccess && !settings::storeSetting("mifonline", "logomode", mode))
        settings::beep();
    return r;
}

int32_t task_supsetting_ipflag() { return yesNo("center", "ipflag", "  using IP:  yes", "  using IP:  no"); }

int32_t task_supsetting_cardcheck() {
    return yesNo("mifonline", "cardcheck", "card check: yes", "card check: no");
}

int32_t task_supSetting_urlparam(uint8_t param) {
    struct Param {
        const char *caption, *section, *key;
    };
    static const Param kParams[] = {
        {"Organ ID", "mifonline", "organid"},   {"Provider ID", "mifonline", "providerid"},
        {"SVC NO", "mifonline", "serviceno"},   {"sub-SVC NO", "mifonline", "subserviceno"},
        {nullptr, nullptr, nullptr},            {"port", "center", "urlport"},
    };
    if (param < 1 || param > 6 || kParams[param - 1].caption == nullptr)
        return ESuccess;
    const Param &p = kParams[param - 1];
    return digitsSetting(p.caption, p.section, p.key, 5, false, nullptr);
}

void helper_set_param(uint8_t parameter, const char *text) {
    static const char *const kKeys[] = {"phone1", "phone2", "phone3"};
    if (parameter < 1 || parameter > 3)
        return;
    const char *value = text != nullptr && text[0] != '\0' ? text : "null";
    if (settings::storeSetting("center", kKeys[parameter - 1], value))
        ini_reinit();
    else
        settings::beep();
}

int32_t task_cashier_idletimeo() {
    std::string minutes;
    const int32_t r = digitsSetting("Idle timeout (m)", "device", "turnofftime", 4, true, &minutes);
    if (r == ESuccess)
        global_param()->runtime.turnoffTimeout =
            static_cast<uint32_t>(std::strtoul(minutes.c_str(), nullptr, 10)) * 60000u;
    return r;
}
