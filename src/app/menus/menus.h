// The item texts of the menu tree: createMenus fills the tables of
// menu_tables.h in the screen language (GlobalDefinitions::curLang).
#ifndef PAYTERM_APP_MENUS_MENUS_H
#define PAYTERM_APP_MENUS_MENUS_H

#include <cstddef>
#include <initializer_list>

#include "menu_tables.h"

// Fills every menu-tree table for the screen language: Persian and Arabic in
// Windows-1256, English in ASCII. Any other language value leaves every table
// as it was. Start-up calls it once the display language is known, and every
// change of the screen language calls it again.
void createMenus();

// Installs what the keypad entry screens of helper::Tools call up here: the
// menu-text rebuild (createMenus) and the new-password prompts. Start-up
// calls it once, before the first entry screen.
void registerMenuServices();

// Fills the rows of `table` from row 0, one text a row, each row cleared
// before its text is copied; rows after the last text keep what they hold.
// The copy stops at a null text, at the last row of the table, and cuts a
// text to fit its row, so no table is written past its end.
void copyItems(char (*table)[kMenuRowSize], std::size_t rows,
               std::initializer_list<const char *> texts);

template <std::size_t N>
void copyItems(char (&table)[N][kMenuRowSize], std::initializer_list<const char *> texts) {
    copyItems(table, N, texts);
}

#endif
