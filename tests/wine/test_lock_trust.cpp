// The install lock on the real DLL under Wine: a name held by an object that
// the library did not make (another kind of object, an older library's mutex
// that everyone may wait on) is never waited for, even while that object is
// held, and the log says so; the library's own lock is made and taken at once.
#include "wine_test.h"
#include "common/export_arguments.h"
#include "engine/engine_registry.h"

#include <aclapi.h>

#include <string.h>

static const char NOT_WAITED[] = "it is not waited for, and the call goes on without the lock";

// One f1 with the decision log on; its records.
static std::string logged_f1(const std::string& dir, const char* name, s32* result)
{
    std::string path = dir + "\\" + name + ".log";
    SetEnvironmentVariableA("KMRINS32_LOG", path.c_str());
    HostTable host(16, 32, 1024);
    host.arguments(f1_arguments());
    *result = wt_export("f1")(&host.block);
    SetEnvironmentVariableA("KMRINS32_LOG", 0);
    return wt_read_file(path);
}

// A thread that holds a mutex until told to let it go, as another setup would.
struct Holder {
    HANDLE mutex, held, done, thread;
};

static DWORD WINAPI hold(void* context)
{
    Holder* holder = (Holder*)context;
    WaitForSingleObject(holder->mutex, INFINITE);
    SetEvent(holder->held);
    WaitForSingleObject(holder->done, INFINITE);
    ReleaseMutex(holder->mutex);
    return 0;
}

// An older library's mutex: everyone may wait on it and release it.
static HANDLE older_librarys_mutex()
{
    SID_IDENTIFIER_AUTHORITY world = {SECURITY_WORLD_SID_AUTHORITY};
    PSID everyone = 0;
    AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone);
    BYTE acl_bytes[256];
    ACL* acl = (ACL*)acl_bytes;
    InitializeAcl(acl, sizeof acl_bytes, ACL_REVISION);
    AddAccessAllowedAce(acl, ACL_REVISION, SYNCHRONIZE | MUTEX_MODIFY_STATE, everyone);
    SECURITY_DESCRIPTOR descriptor;
    InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE);
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, &descriptor, FALSE};
    HANDLE mutex = CreateMutexA(&attributes, FALSE, KMR_INSTALL_LOCK_NAME);
    FreeSid(everyone);
    return mutex;
}

static void test_an_event_of_that_name(const std::string& dir)
{
    HANDLE event = CreateEventA(0, TRUE, FALSE, KMR_INSTALL_LOCK_NAME);
    ok(event != 0, "an event takes the lock's name (error %lu)", GetLastError());
    s32 result = 0;
    std::string log = logged_f1(dir, "event", &result);
    ok(result == 1, "f1 goes on");
    ok(log.find("is held by an object that is not a mutex") != std::string::npos && log.find(NOT_WAITED) != std::string::npos,
       "the log says what holds the name: %s", log.c_str());
    CloseHandle(event);
}

static void test_an_older_librarys_mutex_held(const std::string& dir)
{
    Holder holder = {older_librarys_mutex(), CreateEventA(0, TRUE, FALSE, 0), CreateEventA(0, TRUE, FALSE, 0), 0};
    ok(holder.mutex != 0, "a mutex that everyone may wait on takes the lock's name (error %lu)", GetLastError());
    holder.thread = CreateThread(0, 0, hold, &holder, 0, 0);
    WaitForSingleObject(holder.held, 30000);
    // Were it waited for, f1 would wait these 20 seconds and say it is still held.
    SetEnvironmentVariableA(KMR_TEST_LOCK_WAIT_VARIABLE, "20000");
    s32 result = 0;
    std::string log = logged_f1(dir, "older", &result);
    SetEnvironmentVariableA(KMR_TEST_LOCK_WAIT_VARIABLE, 0);
    ok(result == 1, "f1 goes on");
    ok(log.find(NOT_WAITED) != std::string::npos && log.find("is still held") == std::string::npos,
       "not waited for: %s", log.c_str());
    SetEvent(holder.done);
    WaitForSingleObject(holder.thread, 30000);
    CloseHandle(holder.thread);
    CloseHandle(holder.held);
    CloseHandle(holder.done);
    CloseHandle(holder.mutex);
}

static void test_the_librarys_own(const std::string& dir)
{
    s32 result = 0;
    std::string log = logged_f1(dir, "own", &result);
    ok(result == 1, "f1 works");
    ok(log.find("the install lock \"" KMR_INSTALL_LOCK_NAME "\" is taken at once") != std::string::npos &&
           log.find(NOT_WAITED) == std::string::npos,
       "the library makes its own lock and takes it: %s", log.c_str());
}

int main()
{
    std::string dir = wt_temp_dir("kmr-lock-trust");
    test_the_librarys_own(dir);
    test_an_event_of_that_name(dir);
    test_an_older_librarys_mutex_held(dir);
    test_the_librarys_own(dir);
    return wt_finish();
}
