// The objects on a path, from the path up to its root, and what each is asked.
#include "path_walk.h"

#include "write_access.h"

namespace {

bool separator(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

size_t length_of(const wchar_t* text)
{
    size_t n = 0;
    while (text[n]) n++;
    return n;
}

bool copy(wchar_t* out, size_t size, const wchar_t* text)
{
    size_t n = length_of(text);
    if (n >= size) return false;
    for (size_t i = 0; i <= n; i++) out[i] = text[i];
    return true;
}

// The closing backslashes of a folder's path go ("C:\" keeps its own).
void trim(wchar_t* path)
{
    size_t n = length_of(path);
    while (n > 3 && path[n - 1] == L'\\') path[--n] = 0;
}

}  // namespace

bool kmr_device_path(const wchar_t* path)
{
    if (!path[0] || !path[1] || !path[2] || !path[3]) return false;
    return (separator(path[0]) && separator(path[1]) && (path[2] == L'?' || path[2] == L'.') && separator(path[3])) ||
           (path[0] == L'\\' && path[1] == L'?' && path[2] == L'?' && path[3] == L'\\');
}

bool kmr_full_path_form(const wchar_t* path)
{
    if (kmr_device_path(path)) return false;
    return (path[0] && path[1] == L':' && separator(path[2])) ||
           (separator(path[0]) && separator(path[1]) && path[2] && !separator(path[2]));
}

bool kmr_path_holder(const wchar_t* path, wchar_t* out, size_t size)
{
    if (!copy(out, size, path)) return false;
    trim(out);
    wchar_t* last = 0;
    int separators = 0;  // after a UNC path's leading two
    for (wchar_t* p = out[0] && out[1] ? out + 2 : out; *p; p++)
        if (*p == L'\\') last = p, separators++;
    if (out[0] == L'\\' && out[1] == L'\\') {
        if (separators < 2) return false;  // \\server\share is a root
        *last = 0;
        return true;
    }
    if (!last) return false;
    if (last == out + 2) {  // "C:\NAME" is held by "C:\"; "C:\" by nothing
        if (!last[1]) return false;
        last[1] = 0;
        return true;
    }
    *last = 0;
    return true;
}

void kmr_walk_path(PathObjects& security, const wchar_t* full, PathVerdict* verdict)
{
    verdict->judgement = KMR_OBJECT_GUARDED;
    verdict->level = 0;
    verdict->who[0] = 0;
    verdict->error = 0;
    wchar_t* object = verdict->object;
    wchar_t above[KMR_WALK_PATH];
    if (!copy(object, KMR_WALK_PATH, full)) {
        verdict->judgement = KMR_OBJECT_ABSENT;
        object[0] = 0;
        return;
    }
    trim(object);
    // A path still to be made is as safe as the first folder above it that exists.
    for (;;) {
        ObjectJudgement found = security.judge_object(object, KMR_RIGHTS_CHANGE, verdict->who, &verdict->error);
        if (found != KMR_OBJECT_ABSENT) {
            if (found != KMR_OBJECT_GUARDED) {
                verdict->judgement = found;
                return;
            }
            break;
        }
        if (!kmr_path_holder(object, above, KMR_WALK_PATH)) {
            verdict->judgement = KMR_OBJECT_ABSENT;
            return;
        }
        copy(object, KMR_WALK_PATH, above);
    }
    // Whoever may change the folder that holds it may replace it; whoever may
    // move a folder higher up may put another tree in its place.
    for (int level = 1; kmr_path_holder(object, above, KMR_WALK_PATH); level++) {
        copy(object, KMR_WALK_PATH, above);
        unsigned rights = level == 1 ? KMR_RIGHTS_CHANGE : KMR_RIGHTS_MOVE | KMR_RIGHTS_DELETE_CHILD;
        ObjectJudgement found = security.judge_object(object, rights, verdict->who, &verdict->error);
        if (found != KMR_OBJECT_GUARDED) {
            verdict->judgement = found == KMR_OBJECT_ABSENT ? KMR_OBJECT_UNREADABLE : found;
            verdict->level = level;
            return;
        }
    }
}
