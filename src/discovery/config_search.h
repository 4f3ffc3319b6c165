// The search for an existing configuration file of the engine: the engine key,
// the WIN.INI profile, the current, Windows and System directories, and PATH.
#ifndef KMR_CONFIG_SEARCH_H
#define KMR_CONFIG_SEARCH_H

#include "../host/host.h"

const u32 KMR_PATH_SIZE = 256;   // probe, profile and registry buffers of the search
const u32 KMR_ENGINE_TAIL_LENGTH = 25;  // "\Velmora\Common Files\KMR"

// Fills the full path of an existing configuration file (empty when none was
// found), and the directory and file name of the engine's configuration file:
// those of the registered file, or the default engine directory and "TELUX32.CFG".
void find_config_file(Platform& platform, HostVariable full_path, HostVariable directory, HostVariable file_name);

// One section of the search: its profile entry, then the three directories and
// PATH, each followed by `suffix`. 0 when found (the path is then in
// `full_path`), 1 when not (`full_path` is left as it was).
s32 search_config_file(Platform& platform, const char* section, const char* suffix, HostVariable full_path);

// Probes each entry of `list` (PATH; may be null) followed by `suffix`. Entries
// are separated by ";" only and lose blanks and tabs at both ends and one
// trailing backslash. 0 when one exists (its path is then in `probe`), else 1.
s32 search_path_list(Platform& platform, const char* list, const char* suffix, char* probe, u32 probe_size);

// The default engine directory, "ProgramFilesDir" (read with at most
// `read_size` bytes, and leaving room in the slot for the tail) or
// "C:\Program Files", followed by "\Velmora\Common Files\KMR".
void default_engine_directory(Platform& platform, HostVariable directory, u32 read_size);

#endif
