// A text that a call hands to the installation library: in a buffer of the
// size the call has always given it, followed by a guard pattern, with what it
// held before the call kept beside it, so that what the library writes into
// the buffer, and past it, is seen after each call.
#ifndef KMR_HANDED_TEXT_H
#define KMR_HANDED_TEXT_H

#include "../log/decision_log.h"

enum {
    KMR_HANDED_MOST = 1024,  // the largest buffer handed
    KMR_GUARD_SIZE = 1024    // the guard behind each buffer: a library that writes that far past it is seen
};

struct HandedText {
    const char* role;  // "the target path", for the log
    u32 size;          // the buffer's own size, as the library is given it
    char area[KMR_HANDED_MOST + KMR_GUARD_SIZE];  // the buffer, then at `size` the guard
    char before[KMR_HANDED_MOST];                 // the buffer as it was before the call
};

// Puts `text` into a buffer of `size` bytes with its guard behind. False when
// it does not fit (the caller refuses such a text before anything is changed).
bool hand_text(HandedText* handed, const char* role, const char* text, u32 size);
inline char* handed(HandedText& text) { return text.area; }

// After the library's `operation` returned: says each text it changed and each
// guard it overwrote, then takes the texts as the library left them (ended
// within their buffers) for what follows. False when a guard was overwritten.
bool look_after_call(const DecisionLog& log, const char* operation, HandedText* const* texts, u32 count);

// Says a call into the library before it is made, and puts every line said so
// far into the file, so that a crash or hang inside it shows which call it was.
void announce_call(const DecisionLog& log, const char* format, ...);

#endif
