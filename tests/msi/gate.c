/* A custom action of the security tests' package, run as a deferred program
   between the install's record and its rollback: it says it has been reached
   (C:\gate\reached) and waits until the test has planted its link (C:\gate\go),
   at most two minutes. */
#include <windows.h>

int main(void)
{
    CreateDirectoryA("C:\\gate", 0);
    HANDLE reached = CreateFileA("C:\\gate\\reached", GENERIC_WRITE, 0, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, 0);
    if (reached != INVALID_HANDLE_VALUE) CloseHandle(reached);
    for (int waited = 0; waited < 120000; waited += 50) {
        if (GetFileAttributesA("C:\\gate\\go") != INVALID_FILE_ATTRIBUTES) return 0;
        Sleep(50);
    }
    return 0;
}
