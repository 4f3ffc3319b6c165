// One argument string per export for the tests, each argument put in its
// place by its name in the library's table (KMR_F2_PASS), written as the host
// tables take it, '|' standing for the separator:
//
//     host.arguments(f2_arguments(NEW_FILE, LIBRARY).with(KMR_F2_PASS, std::string(64, 'p')));
#ifndef KMR_TEST_EXPORT_ARGUMENTS_H
#define KMR_TEST_EXPORT_ARGUMENTS_H

#include <string>

#include "../../include/kmrins32_args.h"

template <int COUNT>
class ExportArguments {
public:
    ExportArguments& with(int position, const std::string& value)
    {
        at[position - 1] = value;
        return *this;
    }
    // Arguments 1 to 6, the variables that f1 fills and f2 reads, from one list: "OLD|DIR|FILE|DRV|LIB|SAVE".
    ExportArguments& variables(const std::string& list)
    {
        size_t start = 0;
        for (int position = 1; position <= 6; position++) {
            size_t end = list.find('|', start);
            with(position, list.substr(start, end == std::string::npos ? std::string::npos : end - start));
            start = end == std::string::npos ? list.size() : end + 1;
        }
        return *this;
    }
    const std::string& operator[](int position) const { return at[position - 1]; }
    std::string text() const
    {
        std::string out = at[0];
        for (int i = 1; i < COUNT; i++) out += "|" + at[i];
        return out;
    }
    operator std::string() const { return text(); }

private:
    std::string at[COUNT];
};

typedef ExportArguments<KMR_F1_COUNT> F1Arguments;
typedef ExportArguments<KMR_F2_COUNT> F2Arguments;
typedef ExportArguments<KMR_F3_COUNT> F3Arguments;

// f1 into the variables FULL, DIR, NAME, DRIVERS, LIBRARY and SAVE.
inline F1Arguments f1_arguments(const std::string& variables = "FULL|DIR|NAME|DRIVERS|LIBRARY|SAVE")
{
    F1Arguments a;
    return a.variables(variables);
}

// f2 of `new_file` through `library` with the variables OLD, DIR, FILE, DRV,
// LIBDIR and SAVE, the pass-through text "pass", the message into MSG, and
// the search list not put back.
inline F2Arguments f2_arguments(const std::string& new_file, const std::string& library)
{
    F2Arguments a;
    a.variables("OLD|DIR|FILE|DRV|LIBDIR|SAVE");
    return a.with(KMR_F2_PASS, "pass")
        .with(KMR_F2_MESSAGE, "MSG")
        .with(KMR_F2_NEWCONFIG, new_file)
        .with(KMR_F2_LIBRARY, library)
        .with(KMR_F2_PRESERVE, "0");
}

// f3 of a plain alias SALES at C:\DATA (driver STANDARD) into `config_file`
// through `library`, the save mode in SAVE, the pass-through text "pass" and no user name.
inline F3Arguments f3_arguments(const std::string& library, const std::string& config_file)
{
    F3Arguments a;
    return a.with(KMR_F3_FLAGS, "0")
        .with(KMR_F3_LIBRARY, library)
        .with(KMR_F3_CONFIG, config_file)
        .with(KMR_F3_ALIAS, "SALES")
        .with(KMR_F3_PATH, "C:\\DATA")
        .with(KMR_F3_SAVE, "SAVE")
        .with(KMR_F3_PASS, "pass")
        .with(KMR_F3_DRIVER_OR_SERVER, "STANDARD");
}

#endif
