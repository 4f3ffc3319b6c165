// The machine-wide install lock on real Windows: one named mutex.
#include "win32_platform.h"

#include <windows.h>

#include "../engine/engine_registry.h"

// The lock's security: everyone may open it to wait for it and release it, so
// that a setup run by any user takes turns with one run by the system; only
// the system and administrators may do more with it (change its DACL, say).
// Built on the caller's stack: no allocation.
struct LockSecurity {
    SECURITY_DESCRIPTOR descriptor;
    BYTE sids[3][SECURITY_MAX_SID_SIZE];
    BYTE acl[256];
};

static bool well_known_sid(BYTE* sid, BYTE authority_value, int count, DWORD first, DWORD second)
{
    SID_IDENTIFIER_AUTHORITY authority = {{0, 0, 0, 0, 0, authority_value}};
    if (!InitializeSid((PSID)sid, &authority, (BYTE)count)) return false;
    *GetSidSubAuthority((PSID)sid, 0) = first;
    if (count > 1) *GetSidSubAuthority((PSID)sid, 1) = second;
    return true;
}

static bool build_lock_security(LockSecurity* security)
{
    ACL* acl = (ACL*)security->acl;
    return well_known_sid(security->sids[0], 1, 1, SECURITY_WORLD_RID, 0) &&
           well_known_sid(security->sids[1], 5, 1, SECURITY_LOCAL_SYSTEM_RID, 0) &&
           well_known_sid(security->sids[2], 5, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS) &&
           InitializeAcl(acl, sizeof security->acl, ACL_REVISION) &&
           AddAccessAllowedAce(acl, ACL_REVISION, SYNCHRONIZE | MUTEX_MODIFY_STATE, (PSID)security->sids[0]) &&
           AddAccessAllowedAce(acl, ACL_REVISION, MUTEX_ALL_ACCESS, (PSID)security->sids[1]) &&
           AddAccessAllowedAce(acl, ACL_REVISION, MUTEX_ALL_ACCESS, (PSID)security->sids[2]) &&
           InitializeSecurityDescriptor(&security->descriptor, SECURITY_DESCRIPTOR_REVISION) &&
           SetSecurityDescriptorDacl(&security->descriptor, TRUE, acl, FALSE);
}

// The lock is part of the call's own machinery: like the decision log, it
// leaves the thread's last error as the host had it.
LockResult Win32Platform::lock_take(u32 timeout_ms, LockHandle* lock, long* error)
{
    DWORD last_error = GetLastError();
    *lock = 0;
    *error = KMR_OK;
    LockSecurity security;
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, &security.descriptor, FALSE};
    HANDLE mutex = CreateMutexA(build_lock_security(&security) ? &attributes : 0, FALSE, KMR_INSTALL_LOCK_NAME);
    // A mutex that someone else created is opened with what everyone is granted.
    if (!mutex && GetLastError() == ERROR_ACCESS_DENIED)
        mutex = OpenMutexA(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, KMR_INSTALL_LOCK_NAME);
    if (!mutex) {
        *error = (long)GetLastError();
        SetLastError(last_error);
        return KMR_LOCK_UNAVAILABLE;
    }
    DWORD waited = WaitForSingleObject(mutex, timeout_ms);
    LockResult result = waited == WAIT_OBJECT_0  ? KMR_LOCK_TAKEN
                        : waited == WAIT_ABANDONED ? KMR_LOCK_TAKEN_OVER
                        : waited == WAIT_TIMEOUT   ? KMR_LOCK_TIMED_OUT
                                                   : KMR_LOCK_UNAVAILABLE;
    if (result == KMR_LOCK_UNAVAILABLE) *error = (long)GetLastError();
    if (result == KMR_LOCK_TAKEN || result == KMR_LOCK_TAKEN_OVER)
        *lock = (LockHandle)mutex;
    else
        CloseHandle(mutex);
    SetLastError(last_error);
    return result;
}

void Win32Platform::lock_release(LockHandle lock)
{
    if (!lock) return;
    DWORD last_error = GetLastError();
    ReleaseMutex((HANDLE)lock);
    CloseHandle((HANDLE)lock);
    SetLastError(last_error);
}
