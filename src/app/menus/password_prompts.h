// Four-digit password entry under stars, and its prompts.
//
// The caller's buffer holds at least five bytes and is zero-filled, so the
// four digits the entry writes are terminated. Results: 0 when four digits
// were confirmed with Enter, -5 on Esc (the digits cleared again), -125
// (EEr_OperationTimedOut) after 120 s without a digit, Backspace, Esc or
// Enter, -2 (EEr_InvalidPointer) for a null buffer.
#ifndef PAYTERM_APP_MENUS_PASSWORD_PROMPTS_H
#define PAYTERM_APP_MENUS_PASSWORD_PROMPTS_H

#include <cstdint>

// Result of the password entry when the operator presses Esc.
constexpr int32_t kPasswordEntryCanceled = -5;

// The entry itself: one star per digit on row 6, a fifth digit ignored.
int32_t task_input_password(char *password);
// "Enter password", then the entry.
int32_t task_askPassword(char *password);
// "New password", then the entry.
int32_t task_askNewPassword1(char *password);
// "Repeat new password", then the entry.
int32_t task_askNewPassword2(char *password);

#endif
