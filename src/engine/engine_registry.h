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

#endif
