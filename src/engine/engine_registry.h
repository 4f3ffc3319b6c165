// The engine's registry keys and values that the exports use (all under HKEY_LOCAL_MACHINE).
#ifndef KMR_ENGINE_REGISTRY_H
#define KMR_ENGINE_REGISTRY_H

#define KMR_ENGINE_KEY "Software\\Velmora\\Database Engine"
#define KMR_LANGUAGE_KEY "Software\\Velmora\\RXW32"
#define KMR_WINDOWS_KEY "Software\\Microsoft\\Windows\\CurrentVersion"

#define KMR_VALUE_DLLPATH "DLLPATH"
#define KMR_VALUE_CONFIGFILE "CONFIGFILE01"
#define KMR_VALUE_RESOURCE "RESOURCE"
#define KMR_VALUE_SAVECONFIG "SaveConfig"
#define KMR_VALUE_RXAPIPATH "RXAPIPATH"
#define KMR_VALUE_PROGRAMFILES "ProgramFilesDir"
#define KMR_SLOT_FORMAT "LOCALE_LIB%d"
#define KMR_SLOT_COUNT 99

// DLLPATH is read whole up to this many characters, by the locate export and by
// the install alike, and the install never writes a longer list: what one
// install writes, the next one reads.
#define KMR_SEARCH_LIST_LIMIT 2047
// A slot's value is read into 256 bytes, by the library and by the engine, so
// no slot is written with a path longer than this.
#define KMR_SLOT_VALUE_LIMIT 255

// The side copy that a failed install leaves beside its target and registers
// in CONFIGFILE01 instead.
#define KMR_SIDE_COPY_NAME "TELUXNEW.CFG"

// While an install runs, the engine key holds this value of the library's own,
// "1|pid|start time|target path": who is installing (process id, and its
// start time as 16 hexadecimal digits of a FILETIME) and the configuration
// file it merges into. It is removed with the install's last registry write,
// so one that is found after an install died names the file that the engine's
// configuration was being merged into. The engine never reads it.
#define KMR_VALUE_INSTALL_RECORD "KMRINS32 Install In Progress"

// The machine-wide lock that every install of the engine takes, by every
// version of the library from this one on: f2 from before its first registry
// read to after its last write, f3 around its calls into the installation
// library, f1 while it reads.
#define KMR_INSTALL_LOCK_NAME "Global\\Velmora Database Engine Install"
// How long a call waits for the lock, in milliseconds.
#define KMR_INSTALL_LOCK_WAIT 600000u  // f2 and f3
#define KMR_LOCATE_LOCK_WAIT 60000u    // f1, which then goes on without it
// A shorter wait, for tests only: the variable's value in milliseconds, used
// when it is below the call's own bound. Never set it on a real machine.
#define KMR_TEST_LOCK_WAIT_VARIABLE "KMRINS32_TEST_LOCK_WAIT_MS"

#endif
