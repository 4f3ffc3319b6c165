// The machine-wide install lock on real Windows: one named mutex that only
// SYSTEM and Administrators may create, take or change.
#include "win32_platform.h"

#include <windows.h>
#include <aclapi.h>

#include "../engine/engine_registry.h"
#include "../security/win32_descriptor.h"

// The lock's security: owned by Administrators, so that every administrator
// and the system judge it alike, and usable by SYSTEM and Administrators
// alone; no one else may open it, so no one else may hold it up. Built on the
// caller's stack: no allocation.
struct LockSecurity {
    SECURITY_DESCRIPTOR descriptor;
    BYTE sids[2][SECURITY_MAX_SID_SIZE];
    BYTE acl[128];
};

static bool well_known_sid(BYTE* sid, int count, DWORD first, DWORD second)
{
    SID_IDENTIFIER_AUTHORITY nt = {SECURITY_NT_AUTHORITY};
    if (!InitializeSid((PSID)sid, &nt, (BYTE)count)) return false;
    *GetSidSubAuthority((PSID)sid, 0) = first;
    if (count > 1) *GetSidSubAuthority((PSID)sid, 1) = second;
    return true;
}

static bool build_lock_security(LockSecurity* security, bool with_owner)
{
    ACL* acl = (ACL*)security->acl;
    PSID system = (PSID)security->sids[0], administrators = (PSID)security->sids[1];
    return well_known_sid(security->sids[0], 1, SECURITY_LOCAL_SYSTEM_RID, 0) &&
           well_known_sid(security->sids[1], 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS) &&
           InitializeAcl(acl, sizeof security->acl, ACL_REVISION) &&
           AddAccessAllowedAce(acl, ACL_REVISION, MUTEX_ALL_ACCESS, system) &&
           AddAccessAllowedAce(acl, ACL_REVISION, MUTEX_ALL_ACCESS, administrators) &&
           InitializeSecurityDescriptor(&security->descriptor, SECURITY_DESCRIPTOR_REVISION) &&
           SetSecurityDescriptorDacl(&security->descriptor, TRUE, acl, FALSE) &&
           (!with_owner || SetSecurityDescriptorOwner(&security->descriptor, administrators, FALSE));
}

static HANDLE create_lock(bool with_owner)
{
    LockSecurity security;
    if (!build_lock_security(&security, with_owner)) return 0;
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, &security.descriptor, FALSE};
    return CreateMutexA(&attributes, FALSE, KMR_INSTALL_LOCK_NAME);
}

long Win32Platform::lock_open(bool create, LockHandle* lock, bool* created)
{
    *lock = 0;
    *created = false;
    HANDLE mutex = 0;
    if (create) {
        mutex = create_lock(true);
        // A token that may not name Administrators as owner makes it with its own default.
        if (!mutex && GetLastError() == ERROR_INVALID_OWNER) mutex = create_lock(false);
        if (mutex) *created = GetLastError() != ERROR_ALREADY_EXISTS;
        // One that lets administrators less than everything is still read,
        // so that the log can name its owner; it is never waited for.
        if (!mutex && GetLastError() == ERROR_ACCESS_DENIED) {
            mutex = OpenMutexA(READ_CONTROL, FALSE, KMR_INSTALL_LOCK_NAME);
            if (!mutex) SetLastError(ERROR_ACCESS_DENIED);
        }
    } else {
        mutex = OpenMutexA(SYNCHRONIZE | MUTEX_MODIFY_STATE | READ_CONTROL, FALSE, KMR_INSTALL_LOCK_NAME);
    }
    if (!mutex) return (long)GetLastError();
    *lock = (LockHandle)mutex;
    return KMR_OK;
}

long Win32Platform::lock_security(LockHandle lock, DescriptorStore* store, DescriptorFacts* facts)
{
    PSID owner = 0;
    PACL dacl = 0;
    PSECURITY_DESCRIPTOR descriptor = 0;
    DWORD rc = GetSecurityInfo((HANDLE)lock, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                               &owner, 0, &dacl, 0, &descriptor);
    if (rc != ERROR_SUCCESS) return (long)rc;
    rc = kmr_descriptor_facts(owner, dacl, store, facts);
    LocalFree(descriptor);
    return (long)rc;
}

LockResult Win32Platform::lock_wait(LockHandle lock, u32 timeout_ms, long* error)
{
    *error = KMR_OK;
    DWORD waited = WaitForSingleObject((HANDLE)lock, timeout_ms);
    if (waited == WAIT_OBJECT_0) return KMR_LOCK_TAKEN;
    if (waited == WAIT_ABANDONED) return KMR_LOCK_TAKEN_OVER;
    if (waited == WAIT_TIMEOUT) return KMR_LOCK_TIMED_OUT;
    *error = (long)GetLastError();
    return KMR_LOCK_UNAVAILABLE;
}

void Win32Platform::lock_release(LockHandle lock)
{
    ReleaseMutex((HANDLE)lock);
}

void Win32Platform::lock_close(LockHandle lock)
{
    CloseHandle((HANDLE)lock);
}

bool Win32Platform::caller_is_administrator()
{
    return kmr_token_is_administrator();
}
