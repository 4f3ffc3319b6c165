// What the reference host shows around a call: the engine's registry values,
// WIN.INI entries, files in watched folders, and the calls that the stand-in
// installation library logged.
#ifndef KMR_REFHOST_SNAPSHOT_H
#define KMR_REFHOST_SNAPSHOT_H

#include <map>
#include <string>
#include <vector>

// Every value under HKLM\Software\Velmora, as "KEY\NAME" -> printable text.
typedef std::map<std::string, std::string> RegistryState;
RegistryState read_registry();
// Lines "+ name = text", "- name", "~ name = old -> new".
std::vector<std::string> registry_changes(const RegistryState& before, const RegistryState& after);

// Files below the watched folders: path -> size and a digest of the content.
typedef std::map<std::string, std::string> FileState;
FileState read_files(const std::vector<std::string>& folders);
std::vector<std::string> file_changes(const FileState& before, const FileState& after);

// The stand-in library's log from `offset` on; moves the offset to its end.
std::vector<std::string> new_lines(const std::string& log_path, size_t* offset);
// A logged call as "Function(arg, arg, ...)".
std::string readable_call(const std::string& line);

#endif
