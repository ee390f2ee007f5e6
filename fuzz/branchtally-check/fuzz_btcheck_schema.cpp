// Fuzzes the reading of schema definitions as a server lists them and the
// judging of the settings against them. Input: lines; the first three are the settings, each later one
// an attribute type ("a" first) or an object class (any other first byte).
#include "branchtally-check/SchemaCheck.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\n')
            lines.emplace_back();
        else
            lines.back().push_back(static_cast<char>(data[i]));
    }
    lines.resize(std::max<size_t>(lines.size(), 3));
    btcheck::Settings s{lines[0], lines[1], lines[2]};
    btcheck::SchemaText schema;
    for (size_t i = 3; i < lines.size(); ++i) {
        if (lines[i].empty())
            continue;
        (lines[i][0] == 'a' ? schema.attributeTypes : schema.objectClasses).push_back(lines[i].substr(1));
    }
    std::string name, error;
    btcheck::SchemaVerdict v = btcheck::judgeSettings(schema, s, &name, &error);
    if (v == btcheck::SchemaVerdict::Fits) {
        // Nothing fits an empty schema, and what fits has a name to read.
        if (name.empty() || schema.attributeTypes.empty() || schema.objectClasses.empty())
            std::abort();
    } else if (v != btcheck::SchemaVerdict::Misfit || error.empty()) {
        std::abort();
    }
    return 0;
}
