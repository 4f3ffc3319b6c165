// The engine's language drivers (*.RXL): RXAPIPATH and the numbered slots
// LOCALE_LIB1 to LOCALE_LIB99 of the language key.
#ifndef KMR_LANGUAGE_DRIVERS_H
#define KMR_LANGUAGE_DRIVERS_H

#include "../platform/platform.h"

// Writes RXAPIPATH (unless `preserve_settings`) and registers every *.RXL file
// of `driver_directory` in the first slot that is missing or already names a
// file of the same name. No failure reaches the caller.
void register_language_drivers(Platform& platform, const char* driver_directory, const char* library_directory,
                               s32 preserve_settings);

#endif
