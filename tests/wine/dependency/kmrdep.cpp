// A DLL that an installation library imports, built twice: the one shipped
// beside the library (KMRDEP_ANSWER 0) and a decoy of the same name (another
// answer) that the tests put in the host's current folder and on PATH.
#include <windows.h>

extern "C" __declspec(dllexport) LONG KmrDepAnswer()
{
    return KMRDEP_ANSWER;
}
