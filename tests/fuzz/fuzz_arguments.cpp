// The argument string and host variables on tables of random strides and
// contents: nothing is written outside the tables and buffers, every argument
// is read as the separators delimit it, and the first matching variable wins.
#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz_check.h"

#include <string.h>

#include <string>
#include <vector>

#include "../../tools/hostside/call_block.h"
#include "host/host.h"
#include "sim/sim_windows.h"

static const char GUARD = (char)0xA5;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    u32 name_stride = in.ConsumeIntegralInRange<u32>(0, 48);
    u32 value_stride = in.ConsumeIntegralInRange<u32>(0, 300);
    u32 used = in.ConsumeIntegralInRange<u32>(0, 6);
    u32 binds = in.ConsumeIntegralInRange<u32>(0, 6);
    u32 slots = used + binds;
    const u32 tail = 40;
    std::vector<char> names(slots * name_stride + tail, GUARD), values(slots * value_stride + tail, GUARD);
    std::vector<std::string> stored;  // names the table holds, as the library compares them

    HostCallBlock block;
    host_block_init(&block, names.data(), name_stride, values.data(), value_stride);
    for (u32 i = 0; i < used; i++) {
        std::string n = name_stride ? in.ConsumeRandomLengthString(name_stride - 1) : "";
        n = n.substr(0, strnlen(n.c_str(), n.size()));
        if (name_stride) memcpy(names.data() + i * name_stride, n.c_str(), n.size() + 1);
        stored.push_back(name_stride ? n : "");
        if (!name_stride) break;
    }
    block.variable_count = name_stride ? used : 0;
    if (!name_stride) stored.clear();

    std::string arguments = in.ConsumeRandomLengthString(600);
    block.argument_string = arguments.c_str();

    SimWindows windows;
    const char* position = block.argument_string;
    std::string rest = arguments.substr(0, strlen(arguments.c_str()));
    for (u32 k = 0; k < binds + 2; k++) {
        u32 buffer_size = in.ConsumeIntegralInRange<u32>(1, 64);
        std::vector<char> buffer(buffer_size + 16, GUARD);
        bool cut = false;
        const char* next = next_argument(buffer.data(), buffer_size, position, &cut);
        for (u32 g = buffer_size; g < buffer.size(); g++) require(buffer[g] == GUARD);

        // What the separators delimit, and the reader's place after it.
        size_t end = rest.find('\x7F');
        std::string whole = rest.substr(0, end);
        require(cut == (whole.size() > buffer_size - 1));
        require(std::string(buffer.data()) == whole.substr(0, buffer_size - 1));
        rest = end == std::string::npos ? "" : rest.substr(end + 1);
        require(std::string(next) == rest);
        position = next;

        if (k >= binds) continue;
        if (name_stride < 32) {  // narrow name slots: only the bounds are checked
            HostVariable v = bind_variable(windows, &block, buffer.data());
            require(v.value >= block.value_table && v.value <= block.value_table + (slots - 1) * value_stride);
            continue;
        }
        // Bind what was read: the first slot with the stored form wins.
        std::string form = "%" + std::string(buffer.data()).substr(0, 29) + "%";
        size_t expected = stored.size();
        for (size_t i = 0; i < stored.size(); i++)
            if (stored[i] == form) {
                expected = i;
                break;
            }
        u32 before = block.variable_count;
        HostVariable v = bind_variable(windows, &block, buffer.data());
        require(v.value == block.value_table + expected * value_stride);
        require(v.size == value_stride);
        require(block.variable_count == (expected == stored.size() ? before + 1 : before));
        if (expected == stored.size()) stored.push_back(form);
        if (value_stride) store_or_cut(v, in.ConsumeRandomLengthString(400).c_str());
    }

    for (size_t i = slots * name_stride; i < names.size(); i++) require(names[i] == GUARD);
    for (size_t i = slots * value_stride; i < values.size(); i++) require(values[i] == GUARD);
    return 0;
}
