// What the keypad entry screens call in the application above them: the
// rebuild of the menu texts after the screen language changed, and the two
// new-password prompts. The application installs them once at start-up
// (registerMenuServices of the menu tree); the entry code never includes
// the application.
#ifndef PAYTERM_TOOLS_ENTRY_SERVICES_H
#define PAYTERM_TOOLS_ENTRY_SERVICES_H

#include <cstdint>

namespace helper {

struct EntryServices {
    // Refills the menu tables for GlobalDefinitions::curLang.
    void (*refreshMenuTexts)();
    // "New password" and "Repeat new password": 0 when four digits were
    // confirmed, else the prompt's error.
    int32_t (*askNewPassword1)(char *password);
    int32_t (*askNewPassword2)(char *password);
};

// Installs the services (main thread, before the first entry screen). A
// member left null means: no menu texts to refresh, and a password prompt
// that fails (-40), so a password is never changed without being asked.
void setEntryServices(const EntryServices &services);
const EntryServices &entryServices();

} // namespace helper

#endif
