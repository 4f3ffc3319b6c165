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

#endif
