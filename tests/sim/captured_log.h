// A decision log for the unit tests: a sink that keeps every record it is given,
// as written, with a fixed process and thread id.
#ifndef KMR_CAPTURED_LOG_H
#define KMR_CAPTURED_LOG_H

#include <string>

#include "../../src/log/decision_log.h"

struct CapturedLog : LogSink {
    std::string text;     // the records, CR LF included
    unsigned writes = 0;  // one per record
    void write(const char* record, u32 length) override
    {
        text.append(record, length);
        writes++;
    }
    DecisionLog on()
    {
        DecisionLog log = {this, 4242, 7};
        return log;
    }
    // The records without their head "[4242:7] " and without CR, one per line.
    std::string words() const
    {
        std::string out;
        const std::string head = "[4242:7] ";
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find("\r\n", start);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(start, end - start);
            if (line.compare(0, head.size(), head) == 0) line = line.substr(head.size());
            out += line + "\n";
            start = end + 2;
        }
        return out;
    }
};

#endif
