// The SDK's contact-slot calls on the three simulated slots: open, power,
// exchange, the armed status words and the exchange log. The cards answer
// from their models (iccard_models.h) or, in tests, from a script.
#include "pos_iccard.h"

#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>

#include "iccard_host.h"
#include "iccard_models.h"
#include "sim/core.h"
#include "sim/iccard.h"

namespace {

using simicc::Bytes;

// A handle is this base plus the slot's index, so the three slots have the handles 0x30, 0x31 and
// 0x32.
constexpr int kHandleBase = 0x30;
constexpr uint32_t kMaxFrame = 300;
// The log keeps the latest exchanges only, so a long run stays small.
constexpr std::size_t kLogEntries = 512;

// A card from a file has a model and no script; a scripted card has a script and a null model. The
// mutex guards the state. The other fields are set before the card enters a slot and stay as they
// are, so they may be read without it. Cards are held by shared_ptr, so one that is pulled lives
// on until the command it is working on ends.
struct Card {
    std::mutex mutex; // one command at a time
    const simicc::CardModel *model = nullptr;
    simicc::CardState state;
    std::string path;
    sim::IccScript script;
    Bytes atr;
};

// One prepared reply for the next command with this instruction: so many zero bytes, then the
// status word. It is used once.
struct Armed {
    uint8_t ins;
    uint16_t sw;
    uint32_t length;
};

// All fields are guarded by the mutex in Slots. The armed replies belong to the slot and not to
// the card: they outlast a change of card and go only when used or on icc_reset.
struct Slot {
    bool open = false;
    bool powered = false;
    std::shared_ptr<Card> card;
    std::deque<Armed> armed;
    std::vector<sim::IccExchange> log;
    unsigned powerUps = 0;
    bool settingRead = false; // the card of the setting icc_<slot> was looked for
};

struct Slots {
    std::mutex mutex;
    Slot slot[sim::kIccSlots];
};

Slots &slots() {
    static Slots &s = *new Slots; // never destroyed: the control thread may use it during exit
    return s;
}

const char *const kNames[sim::kIccSlots] = {"user", "sam1", "sam2"};
const char *const kDevices[sim::kIccSlots] = {ICC_DEVICE_USER, ICC_DEVICE_SAM1, ICC_DEVICE_SAM2};

// Gives null for a handle outside the range or a slot that is not open. The caller holds the
// slots' lock, and must look the slot up again after letting go of it.
Slot *slot_of(Slots &s, int handle) {
    const int index = handle - kHandleBase;
    if (index < 0 || index >= sim::kIccSlots || !s.slot[index].open)
        return nullptr;
    return &s.slot[index];
}

// The card file the setting icc_<slot> names sits in the slot from the
// slot's first opening on, as cards the terminal was installed with do;
// looked for once (again after icc_reset), and only in an empty slot.
void insert_setting_card(Slots &s, int index) {
    {
        // The lock ends with this block because icc_insert below takes the same mutex, which
        // cannot be locked twice by one thread.
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.slot[index].settingRead)
            return;
        // Set before the card is loaded, so a second opening does not load it again, and a file
        // that failed is not tried again.
        s.slot[index].settingRead = true;
        if (s.slot[index].card)
            return;
    }
    const std::string file = sim::setting(std::string("icc_") + kNames[index]);
    std::string error;
    // A bad card file is only reported: the slot still opens, just without a card.
    if (!file.empty() && !sim::icc_insert(static_cast<sim::IccSlot>(index), file, error))
        std::fprintf(stderr, "sim: setting icc_%s: %s\n", kNames[index], error.c_str());
}

// Starts the slot afresh for the new card, which must be powered up before it answers, even if the
// old one was powered. The handle stays open. The caller holds the slots' lock.
void put_card(Slot &slot, std::shared_ptr<Card> card) {
    slot.card = std::move(card);
    slot.powered = false;
    slot.powerUps = 0;
    slot.log.clear();
}

// A changed card file goes back to its file (card mutex held).
void write_back(Card &card) {
    if (!card.state.file.changed())
        return;
    if (!sim::icchost::write_card_file(card.path, card.state.file.text()))
        std::fprintf(stderr, "sim: cannot write the card file %s\n", card.path.c_str());
    card.state.file.clear_changed();
}

// The card's answer to one frame (card mutex held).
Bytes answer_frame(Card &card, const Bytes &frame) {
    // A script sees the raw frame and must supply the status word itself; it has no card file to
    // write back.
    if (card.script)
        return card.script(frame);
    simicc::Apdu apdu;
    // A frame that cannot be split is answered with a wrong-length status and does not reach the
    // model.
    simicc::Response r = simicc::split_frame(frame, apdu) ? card.model->answer(card.state, apdu)
                                                          : simicc::status(simicc::kSwWrongLength);
    // The file is written before the reply goes out, so a changed credit or PIN count is not left
    // waiting for a later command.
    write_back(card);
    Bytes out = std::move(r.data);
    // The status word follows the data, high byte first: 0x9000 is sent as 90 00.
    out.push_back(static_cast<uint8_t>(r.sw >> 8));
    out.push_back(static_cast<uint8_t>(r.sw));
    return out;
}

} // namespace

extern "C" {

int iccard_open_cardslot(const char *device) {
    if (device == nullptr)
        return ICC_ERR_PARAM;
    Slots &s = slots();
    // The card of the setting goes in first, in a pass of its own, because loading it takes the
    // slots' lock that the second pass holds.
    for (int i = 0; i < sim::kIccSlots; ++i)
        if (std::strcmp(device, kDevices[i]) == 0)
            insert_setting_card(s, i);
    std::lock_guard<std::mutex> lock(s.mutex);
    for (int i = 0; i < sim::kIccSlots; ++i) {
        if (std::strcmp(device, kDevices[i]) != 0)
            continue;
        // A slot has one user at a time; it must be closed before it can be opened again.
        if (s.slot[i].open)
            return ICC_ERR_BUSY;
        s.slot[i].open = true;
        s.slot[i].powered = false;
        return kHandleBase + i;
    }
    return ICC_ERR_PARAM;
}

int iccard_close_cardslot(int handle) {
    Slots &s = slots();
    std::lock_guard<std::mutex> lock(s.mutex);
    Slot *slot = slot_of(s, handle);
    if (slot == nullptr)
        return ICC_ERR_HANDLE;
    // The card stays in the slot. The next opening gives the same handle number but needs a new
    // power-up.
    slot->open = false;
    slot->powered = false;
    return ICC_OK;
}

int iccard_check_card_in_slot(int handle) {
    Slots &s = slots();
    std::lock_guard<std::mutex> lock(s.mutex);
    Slot *slot = slot_of(s, handle);
    if (slot == nullptr)
        return ICC_ERR_HANDLE;
    return slot->card ? ICC_OK : ICC_ERR_NOCARD;
}

// The length is the room in the caller's buffer on entry and the size of the answer to reset on
// return. Voltage and mode are checked for range but do not change the result.
int iccard_power_up(int handle, int voltage, int mode, uint32_t *atr_length, uint8_t *atr) {
    std::shared_ptr<Card> card;
    {
        Slots &s = slots();
        std::lock_guard<std::mutex> lock(s.mutex);
        Slot *slot = slot_of(s, handle);
        if (slot == nullptr)
            return ICC_ERR_HANDLE;
        if (voltage < 1 || voltage > 3 || mode < 0 || mode > 1 || atr_length == nullptr || atr == nullptr)
            return ICC_ERR_PARAM;
        if (!slot->card)
            return ICC_ERR_NOCARD;
        // This copy keeps the card alive for the reset below, after the slots' lock is gone.
        card = slot->card;
        // With too little room the power state and the caller's length stay as they were.
        if (card->atr.size() > *atr_length)
            return ICC_ERR_OVERFLOW;
        if (!card->atr.empty())
            std::memcpy(atr, card->atr.data(), card->atr.size());
        *atr_length = static_cast<uint32_t>(card->atr.size());
        slot->powered = true;
        ++slot->powerUps;
    }
    // A reset: the card forgets its applet and its verified PINs. (The card's
    // lock is never taken under the slots' lock.)
    std::lock_guard<std::mutex> cardLock(card->mutex);
    // Power down leaves both in place; until this reset the card cannot use them, since an
    // exchange with an unpowered slot is refused.
    card->state.selected.clear();
    card->state.session.clear();
    return ICC_OK;
}

int iccard_power_down(int handle) {
    Slots &s = slots();
    std::lock_guard<std::mutex> lock(s.mutex);
    Slot *slot = slot_of(s, handle);
    if (slot == nullptr)
        return ICC_ERR_HANDLE;
    slot->powered = false;
    return ICC_OK;
}

// An armed reply goes before the card's own answer. Wrong parameters and bad handles leave no log
// entry; the outcomes that go through finish do.
int iccard_exchange_apdu(int handle, uint32_t command_length, const uint8_t *command, uint32_t *reply_length,
                         uint8_t *reply) {
    if (command == nullptr || reply_length == nullptr || reply == nullptr || command_length == 0 ||
        command_length > kMaxFrame)
        return ICC_ERR_PARAM;
    const Bytes frame(command, command + command_length);
    sim::IccExchange entry;
    entry.cla = frame[0];
    // Fields that a short frame does not have are logged as 0.
    entry.ins = frame.size() > 1 ? frame[1] : 0;
    entry.p1 = frame.size() > 2 ? frame[2] : 0;
    entry.p2 = frame.size() > 3 ? frame[3] : 0;
    entry.frame_length = command_length;
    // This is simply the fifth byte; in a frame of five bytes it is the expected reply length
    // rather than a data length.
    entry.lc = frame.size() > 4 ? frame[4] : 0;

    Slots &s = slots();
    std::unique_lock<std::mutex> lock(s.mutex);
    Slot *slot = slot_of(s, handle);
    if (slot == nullptr)
        return ICC_ERR_HANDLE;
    // Needs the slots' lock. It takes the slot pointer by reference, so after the card has worked
    // it logs to the slot as looked up again. A full log loses its oldest entry first.
    auto finish = [&](int rc) {
        entry.result = rc;
        if (slot->log.size() >= kLogEntries)
            slot->log.erase(slot->log.begin());
        slot->log.push_back(entry);
        return rc;
    };
    if (!slot->card)
        return finish(ICC_ERR_NOCARD);
    if (!slot->powered)
        return finish(ICC_ERR_POWER);

    Bytes answer;
    bool armed = false;
    // The earliest armed reply for this instruction is taken and the others stay. A length of 4
    // with 0x9000 gives four zero bytes, then 90 00. The card does not see the command, so its
    // state does not change.
    for (auto it = slot->armed.begin(); it != slot->armed.end(); ++it) {
        if (frame.size() > 1 && it->ins == frame[1]) {
            answer.assign(it->length, 0);
            answer.push_back(static_cast<uint8_t>(it->sw >> 8));
            answer.push_back(static_cast<uint8_t>(it->sw));
            slot->armed.erase(it);
            armed = true;
            break;
        }
    }
    if (!armed) {
        // The card answers outside the slots' lock, so a test may pull it
        // (or a control command pull it) while it works.
        std::shared_ptr<Card> card = slot->card;
        lock.unlock();
        {
            std::lock_guard<std::mutex> cardLock(card->mutex);
            answer = answer_frame(*card, frame);
        }
        lock.lock();
        // The slot may have been closed or reset while the lock was free, so the earlier pointer
        // says nothing about it now.
        slot = slot_of(s, handle);
        if (slot == nullptr)
            return ICC_ERR_HANDLE;
        // The reply is lost if the card was changed or powered down meanwhile, but the card has
        // carried out the command and its file may already have changed.
        if (slot->card != card || !slot->powered)
            return finish(ICC_ERR_MUTE);
    }
    entry.reply_length = static_cast<uint32_t>(answer.size());
    // Only a script can give fewer than two bytes; the entry then keeps its initial status word.
    if (answer.size() >= 2)
        entry.sw = static_cast<uint16_t>(answer[answer.size() - 2] << 8 | answer.back());
    // The caller gets no part of a reply that does not fit, while the log keeps its full length.
    // What the command changed on the card is not undone.
    if (answer.size() > *reply_length) {
        *reply_length = 0;
        return finish(ICC_ERR_OVERFLOW);
    }
    if (!answer.empty())
        std::memcpy(reply, answer.data(), answer.size());
    *reply_length = static_cast<uint32_t>(answer.size());
    return finish(ICC_OK);
}

} // extern "C"

namespace sim {

const char *icc_slot_name(IccSlot slot) { return kNames[static_cast<int>(slot)]; }

const char *icc_slot_device(IccSlot slot) { return kDevices[static_cast<int>(slot)]; }

bool icc_slot_from_name(const std::string &name, IccSlot &slot) {
    for (int i = 0; i < kIccSlots; ++i) {
        if (name == kNames[i]) {
            slot = static_cast<IccSlot>(i);
            return true;
        }
    }
    return false;
}

// Reading, parsing and choosing the model all come before the slots' lock, so a bad file leaves
// the former card in place and slow file work holds up no other slot.
bool icc_insert(IccSlot slot, const std::string &file, std::string &error) {
    std::string path;
    std::string text;
    if (!state_file(file, path, error) || !icchost::read_card_file(path, text, error))
        return false;
    auto card = std::make_shared<Card>();
    if (!card->state.file.parse(text, error))
        return false;
    card->model = simicc::model_for(card->state.file, error);
    if (card->model == nullptr)
        return false;
    card->path = path;
    card->atr = card->model->atr;
    Slots &s = slots();
    std::lock_guard<std::mutex> lock(s.mutex);
    put_card(s.slot[static_cast<int>(slot)], std::move(card));
    return true;
}

// The model stays null, so icc_use_memory_card finds no card here.
void icc_insert_script(IccSlot slot, IccScript answer, std::vector<uint8_t> atr) {
    auto card = std::make_shared<Card>();
    card->script = std::move(answer);
    card->atr = std::move(atr);
    Slots &s = slots();
    std::lock_guard<std::mutex> lock(s.mutex);
    put_card(s.slot[static_cast<int>(slot)], std::move(card));
}

// The log and the power-up count stay readable until the next card goes in. An exchange still
// running finds its card gone and ends with ICC_ERR_MUTE.
void icc_remove(IccSlot slot) {
    Slots &s = slots();
    std::lock_guard<std::mutex> lock(s.mutex);
    Slot &sl = s.slot[static_cast<int>(slot)];
    sl.card.reset();
    sl.powered = false;
}

bool icc_card_present(IccSlot slot) {
    Slots &s = slots();
    std::lock_guard<std::mutex> lock(s.mutex);
    return static_cast<bool>(s.slot[static_cast<int>(slot)].card);
}

// May be called before a card is in, but the reply is used only once a powered card is there, as
// an exchange checks that first.
void icc_answer(IccSlot slot, uint8_t ins, uint16_t sw, uint32_t length) {
    Slots &s = slots();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.slot[static_cast<int>(slot)].armed.push_back({ins, sw, length});
}

// Returns a copy, which later exchanges do not change.
std::vector<IccExchange> icc_log(IccSlot slot) {
    Slots &s = slots();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.slot[static_cast<int>(slot)].log;
}

void icc_clear_log(IccSlot slot) {
    Slots &s = slots();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.slot[static_cast<int>(slot)].log.clear();
}

std::string icc_log_line(const IccExchange &e) {
    char line[96];
    std::snprintf(line, sizeof line, "CLA=%02X INS=%02X P1=%02X sent=%u Lc=%u reply=%u SW=%04X rc=%d", e.cla, e.ins,
                  e.p1, e.frame_length, e.lc, e.reply_length, e.sw, e.result);
    return line;
}

unsigned icc_power_ups(IccSlot slot) {
    Slots &s = slots();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.slot[static_cast<int>(slot)].powerUps;
}

// Open handles become invalid, armed replies and logs are dropped, and the next opening looks for
// the card of the setting again.
void icc_reset() {
    Slots &s = slots();
    std::lock_guard<std::mutex> lock(s.mutex);
    for (Slot &sl : s.slot)
        sl = Slot();
}

namespace {

// Lets the caller read and change a card's lines as one step under the card's lock. The caller
// must not hold the slots' lock, and the callback must not start an exchange with the same card,
// which would wait for this lock.
int use_card(const std::shared_ptr<Card> &card, const std::string &model,
             const std::function<void(IccCardLines &)> &use) {
    if (!card || card->model == nullptr || model != card->model->name)
        return ICC_ERR_NOCARD;
    std::lock_guard<std::mutex> cardLock(card->mutex);
    // The copy makes the call all or nothing: one refused value undoes every change of the
    // callback.
    const simicc::CardFile before = card->state.file;
    IccCardLines lines;
    // Both functions refer to locals of this call, so the callback must not keep them.
    lines.get = [&](const std::string &name) { return card->state.file.get(name); };
    lines.set = [&](const std::string &name, const std::string &value) { card->state.file.set(name, value); };
    use(lines);
    // The card stays a card of its model: a value its file does not take is
    // not written.
    std::string error;
    // The whole file is tested against its model again. An SLE4442 counter of 4, for example, is
    // outside 0 to 3 and is refused.
    if (card->state.file.changed() && simicc::model_for(card->state.file, error) != card->model) {
        std::fprintf(stderr, "sim: memory card write refused: %s\n", error.c_str());
        card->state.file = before;
        return ICC_ERR_PARAM;
    }
    write_back(*card);
    return ICC_OK;
}

} // namespace

// The slot must be open but need not be powered.
int icc_use_memory_card(int handle, const std::string &model, const std::function<void(IccCardLines &)> &use) {
    std::shared_ptr<Card> card;
    {
        Slots &s = slots();
        std::lock_guard<std::mutex> lock(s.mutex);
        Slot *slot = slot_of(s, handle);
        if (slot == nullptr)
            return ICC_ERR_HANDLE;
        card = slot->card;
    }
    return use_card(card, model, use);
}

// Works on a closed slot too, since it goes by the slot and not by a handle.
int icc_use_memory_card(IccSlot slot, const std::string &model, const std::function<void(IccCardLines &)> &use) {
    std::shared_ptr<Card> card;
    {
        Slots &s = slots();
        std::lock_guard<std::mutex> lock(s.mutex);
        card = s.slot[static_cast<int>(slot)].card;
    }
    return use_card(card, model, use);
}

} // namespace sim
