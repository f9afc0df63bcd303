// The services the foundation's entry screens take from the menu tree.
#include "entry_services.h"
#include "menus.h"
#include "password_prompts.h"

void registerMenuServices() {
    helper::setEntryServices({createMenus, task_askNewPassword1, task_askNewPassword2});
}
