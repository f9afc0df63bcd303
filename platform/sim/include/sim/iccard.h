// Control of the simulated contact slots, for in-process tests and test
// equipment.
//
// Three slots: user (ICC_DEVICE_USER), sam1 (ICC_DEVICE_SAM1) and sam2
// (ICC_DEVICE_SAM2). Each is empty or holds one card:
//   - a card file: a text file inside the state folder, mode 0600 (it holds
//     keys), one "name value" a line, '#' starting a comment line. The line
//     "model NAME" picks the card model, which names the other lines it takes
//     (sim/card_models.h lists the models and their lines); a line a model does
//     not take, a missing line it needs or a malformed value refuses the file.
//     A card that changes its own data (a charge card's credit) writes the
//     file back as a new file renamed into place, lines in the same order;
//   - a scripted card (in-process tests only): a function that answers each
//     command frame with the bytes the slot hands back.
// The settings icc_user, icc_sam1 and icc_sam2 name a card file that sits in
// that slot from its first opening on (looked for once, and again after
// icc_reset; a slot that holds a card already keeps it), so a terminal starts
// with its SAMs in place.
// Command frames are taken as packed: CLA INS P1 P2 Lc, Lc data bytes, one
// zero byte, LeFlag, Le (Lc + 8 bytes); a frame of another length is answered
// 67 00.
#ifndef PAYTERM_SIM_ICCARD_H
#define PAYTERM_SIM_ICCARD_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sim {

enum class IccSlot { user = 0, sam1 = 1, sam2 = 2 };
constexpr int kIccSlots = 3;

// "user", "sam1", "sam2" and the device node of each.
const char *icc_slot_name(IccSlot slot);
const char *icc_slot_device(IccSlot slot);
// The slot of a name as the control commands take it; false for another word.
bool icc_slot_from_name(const std::string &name, IccSlot &slot);

// Inserts the card of card file `file` (a path inside the state folder: no
// absolute path, no ".."). A card already in the slot is pulled first. False
// (slot unchanged) when the file is not taken; `error` says why.
bool icc_insert(IccSlot slot, const std::string &file, std::string &error);

// A scripted card: `answer` gets each command frame and returns the whole
// answer (data and status bytes; any length, also fewer than two bytes).
using IccScript = std::function<std::vector<uint8_t>(const std::vector<uint8_t> &frame)>;
void icc_insert_script(IccSlot slot, IccScript answer, std::vector<uint8_t> atr = {0x3B, 0x00});

// Pulls the card (nothing when the slot is empty). Safe inside a scripted
// card's answer: the command then ends as a card pulled mid-command.
void icc_remove(IccSlot slot);
bool icc_card_present(IccSlot slot);

// The next command with instruction `ins` on the slot is answered with
// `length` zero data bytes and status `sw` instead of by the card; the card
// itself does not see it. Armed answers queue per slot in order.
void icc_answer(IccSlot slot, uint8_t ins, uint16_t sw, uint32_t length = 0);

// One exchange as the slot logs it: never the data.
struct IccExchange {
    uint8_t cla = 0;
    uint8_t ins = 0;
    uint8_t p1 = 0;
    uint8_t p2 = 0;
    uint32_t frame_length = 0; // bytes sent
    uint32_t lc = 0;           // command data bytes
    uint32_t reply_length = 0; // answer bytes (data and status)
    uint16_t sw = 0;           // status of the answer; 0 when it had fewer than two bytes
    int result = 0;            // what iccard_exchange_apdu returned
};
// Exchanges since the slot's log was last cleared (insert, reset or
// icc_clear_log), oldest first; the latest 512 of them.
std::vector<IccExchange> icc_log(IccSlot slot);
void icc_clear_log(IccSlot slot);
// One log line: "CLA=80 INS=79 P1=01 sent=130 Lc=122 reply=121 SW=9000 rc=0".
std::string icc_log_line(const IccExchange &exchange);

// Times the card in the slot was powered up since it was inserted.
unsigned icc_power_ups(IccSlot slot);

// Every slot empty and closed, armed answers and logs dropped.
void icc_reset();

// ---- memory cards ----
//
// A memory card (an SLE4442) takes no command frames: its own library works
// on its card file. `use` gets the lines of the card in the slot of the open
// `handle`, under the card's lock, when that card is of model `model`; what
// it sets is checked and written back to the card file afterwards.
// ICC_OK; ICC_ERR_HANDLE when the handle is not an open slot; ICC_ERR_NOCARD
// when the slot is empty or holds another kind of card.
struct IccCardLines {
    std::function<std::string(const std::string &name)> get;
    std::function<void(const std::string &name, const std::string &value)> set;
};
int icc_use_memory_card(int handle, const std::string &model, const std::function<void(IccCardLines &)> &use);
// The same for the card in `slot`, open or not (the control commands).
int icc_use_memory_card(IccSlot slot, const std::string &model, const std::function<void(IccCardLines &)> &use);

} // namespace sim

#endif
