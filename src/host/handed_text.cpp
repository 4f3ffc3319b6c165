// Texts handed to the installation library, and what is seen after each call.
#include "handed_text.h"

#include "../text/text.h"

// Not a text a library would write: no byte is ASCII or 0, and neighbours differ.
static unsigned char guard_byte(u32 i)
{
    return (unsigned char)(0x80 | ((i * 0x3B + (i >> 7)) & 0x7F));
}

bool hand_text(HandedText* handed, const char* role, const char* text, u32 size)
{
    handed->role = role;
    handed->size = size <= (u32)KMR_HANDED_MOST ? size : (u32)KMR_HANDED_MOST;
    for (u32 i = 0; i < handed->size; i++) handed->area[i] = 0;
    for (u32 i = 0; i < KMR_GUARD_SIZE; i++) handed->area[handed->size + i] = (char)guard_byte(i);
    bool whole = text_copy(handed->area, handed->size, text) && size <= (u32)KMR_HANDED_MOST;
    for (u32 i = 0; i < handed->size; i++) handed->before[i] = handed->area[i];
    return whole;
}

// The number of guard bytes that no longer hold the pattern.
static u32 guard_overwritten(const HandedText& text)
{
    u32 changed = 0;
    for (u32 i = 0; i < KMR_GUARD_SIZE; i++) changed += (unsigned char)text.area[text.size + i] != guard_byte(i);
    return changed;
}

static bool buffer_changed(const HandedText& text)
{
    for (u32 i = 0; i < text.size; i++)
        if (text.area[i] != text.before[i]) return true;
    return false;
}

bool look_after_call(const DecisionLog& log, const char* operation, HandedText* const* texts, u32 count)
{
    bool guards_whole = true;
    for (u32 n = 0; n < count; n++) {
        HandedText& text = *texts[n];
        u32 overwritten = guard_overwritten(text);
        bool changed = buffer_changed(text);
        // A text left without its end inside the buffer is ended at its last byte.
        bool ended = false;
        for (u32 i = 0; i < text.size && !ended; i++) ended = text.area[i] == 0;
        if (!ended && text.size) text.area[text.size - 1] = 0;
        if (overwritten) {
            guards_whole = false;
            note_problem(log, "%s wrote past %s: %d of the %d guard bytes behind its %d-byte buffer were overwritten",
                         operation, text.role, (s32)overwritten, (s32)KMR_GUARD_SIZE, (s32)text.size);
        }
        if (changed)
            note_problem(log, "%s changed %s: it was \"%s\", it is now \"%s\"%s, and is used as the library left it",
                         operation, text.role, text.before, text.area, ended ? "" : " (ended at its buffer's last byte)");
        for (u32 i = 0; i < text.size; i++) text.before[i] = text.area[i];
        for (u32 i = 0; i < KMR_GUARD_SIZE; i++) text.area[text.size + i] = (char)guard_byte(i);
    }
    return guards_whole;
}

void announce_call(const DecisionLog& log, const char* format, ...)
{
    if (log_on(log)) {
        char words[KMR_LOG_TEXT_SIZE];
        va_list args;
        va_start(args, format);
        text_vformat(words, sizeof words, format, args);
        va_end(args);
        note(log, "calling %s", words);
    }
    log_flush(log);
}
