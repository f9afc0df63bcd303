// State folder and settings file of the simulator.
#include "sim/core.h"

#include <cstdio>
#include <map>

#include "host.h"

namespace sim {
namespace {

// The one record behind the functions below, with mutex guarding the other fields. dir is settled
// on first use or by set_state_dir; loaded tells whether the settings file has been read into
// values.
struct State {
    std::mutex mutex;
    bool dir_known = false;
    std::string dir;
    bool loaded = false;
    std::map<std::string, std::string> values;
};

State &state() {
    static State &s = *new State; // never destroyed: threads may use it during exit
    return s;
}

// The caller holds s.mutex. It is not recursive, so nothing that runs under it may call state_dir
// or state_path, which lock it themselves.
std::string dir_locked(State &s) {
    if (!s.dir_known) {
        s.dir = host::env("PAYTERM_SIM_DIR");
        if (s.dir.empty()) {
            s.dir = "sim";
        }
        // "out//" becomes "out", while a lone "/" stays as it is.
        while (s.dir.size() > 1 && s.dir.back() == '/') {
            s.dir.pop_back();
        }
        s.dir_known = true;
    }
    // Made on every use: a test may remove the folder between its cases.
    if (!host::make_dirs(s.dir, 0700)) {
        std::fprintf(stderr, "sim: cannot create the state folder %s\n", s.dir.c_str());
    }
    return s.dir;
}

// A carriage return counts as blank, so a settings file with CRLF line ends reads like one with
// plain newlines.
std::string trim(const std::string &text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return "";
    }
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

void load_locked(State &s) {
    if (s.loaded) {
        return;
    }
    s.values.clear();
    std::string content;
    // A missing or unreadable file still counts as loaded, with no values, so it is not tried
    // again until reload_settings or set_state_dir clears the flag.
    if (host::read_file(dir_locked(s) + "/settings", content)) {
        std::size_t pos = 0;
        while (pos < content.size()) {
            auto end = content.find('\n', pos);
            if (end == std::string::npos) {
                end = content.size();
            }
            const std::string line = trim(content.substr(pos, end - pos));
            pos = end + 1;
            // The first '=' splits the line: "a = b=c" gives key "a" and value "b=c". When a key
            // comes twice, the later line wins.
            const auto eq = line.find('=');
            if (line.empty() || line[0] == '#' || eq == std::string::npos) {
                continue;
            }
            const std::string key = trim(line.substr(0, eq));
            if (!key.empty()) {
                s.values[key] = trim(line.substr(eq + 1));
            }
        }
    }
    s.loaded = true;
}

} // namespace

std::string state_dir() {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return dir_locked(s);
}

std::string state_path(const std::string &name) { return state_dir() + "/" + name; }

void set_state_dir(const std::string &dir) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.dir = dir.empty() ? std::string("sim") : dir;
    s.dir_known = true;
    // The values came from the former folder, so the next access must read the new folder's file.
    s.loaded = false;
}

std::string setting(const std::string &key, const std::string &fallback) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    load_locked(s);
    const auto it = s.values.find(key);
    return it == s.values.end() ? fallback : it->second;
}

bool set_setting(const std::string &key, const std::string &value) {
    const std::string k = trim(key);
    // Such input would not survive being read back by load_locked: a leading '#' makes the line a
    // comment, an '=' in the key moves the split, and a newline starts another entry.
    if (k.empty() || k[0] == '#' || k.find_first_of("=\n") != std::string::npos ||
        value.find_first_of("\r\n") != std::string::npos) {
        return false;
    }
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    load_locked(s);
    // The change is made on a copy and swapped in only once the file is replaced, so a failed
    // write leaves the values in memory as they were. The file is written from the map alone: its
    // keys come out sorted, and comments and blank lines are not kept.
    auto values = s.values;
    values[k] = trim(value);
    std::string content;
    for (const auto &kv : values) {
        content += kv.first + "=" + kv.second + "\n";
    }
    if (!host::replace_file(dir_locked(s) + "/settings", content, 0600)) {
        return false;
    }
    s.values.swap(values);
    return true;
}

bool state_file(const std::string &name, std::string &path, std::string &error) {
    if (name.empty()) {
        error = "no file name";
        return false;
    }
    if (name[0] == '/') {
        error = "the file must be inside the state folder: " + name;
        return false;
    }
    std::size_t pos = 0;
    while (pos <= name.size()) {
        auto end = name.find('/', pos);
        if (end == std::string::npos) {
            end = name.size();
        }
        // Each part between slashes is compared whole, so "a/../b" is refused while "a..b" passes.
        // The loop runs until pos is past the end, which takes in the last part as well.
        if (name.compare(pos, end - pos, "..") == 0) {
            error = "the file must be inside the state folder: " + name;
            return false;
        }
        pos = end + 1;
    }
    path = state_path(name);
    return true;
}

bool read_private_file(const std::string &path, std::string &content, unsigned &mode) {
    // The mode is handed back for the caller to judge; no file is refused here because of it.
    return host::file_mode(path, mode) && host::read_file(path, content);
}

bool replace_private_file(const std::string &path, const std::string &content) {
    return host::replace_file(path, content, 0600);
}

void reload_settings() {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.loaded = false;
}

} // namespace sim
