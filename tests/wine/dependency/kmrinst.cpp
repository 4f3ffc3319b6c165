// An installation library that imports KMRDEP.DLL: each operation answers what
// the KMRDEP.DLL that the loader found answers, so a call's result shows which
// copy was loaded. The signatures are the engine library's (stdcall: the callee
// removes its arguments, so each count must be right).
#include <windows.h>

extern "C" __declspec(dllimport) LONG KmrDepAnswer();

#define OPERATION extern "C" __declspec(dllexport) LONG WINAPI

OPERATION IntlConfig(const char*, LONG, const char*) { return 0; }
OPERATION MergeCfg(const char*, const char*, const char*, LONG, LONG, const char*) { return KmrDepAnswer(); }
OPERATION FixMerge(const char*, LONG, LONG, const char*) { return 0; }
OPERATION IncrementTELUXUseCount() { return 0; }
OPERATION AddAlias(const char*, const char*, const char*, const char*, LONG, const char*) { return KmrDepAnswer(); }
OPERATION ModifyCfgValue(const char*, const char*, const char*, const char*, LONG, const char*) { return KmrDepAnswer(); }
