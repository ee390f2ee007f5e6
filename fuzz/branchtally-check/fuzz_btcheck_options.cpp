// Fuzzes the command line and the settings read from it. Input: the
// arguments, separated by NUL bytes.
#include "branchtally-check/Options.h"
#include "branchtally-check/Settings.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

// Builds an argument vector from the bytes, parses it and, if accepted, reads the settings from
// the result. It aborts when a refusal lacks a reason, an accepted number is out of range, or a
// setting cannot be traced to an argument.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> args = {"branchtally-check"};
    std::string current;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(data[i]));
        }
    }
    // The last piece has no NUL after it, so it is added here; empty input still gives one empty
    // argument.
    args.push_back(current);
    std::vector<const char*> argv;
    // The pointers refer to the strings in args, which must not change from here on.
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    btcheck::Options o;
    std::string error;
    if (!btcheck::parseOptions(static_cast<int>(argv.size()), argv.data(), &o, &error)) {
        if (error.empty() || error.find('\n') != std::string::npos)
            std::abort();
        return 0;
    }
    // The negated comparison also catches a NaN, for which ">= 0" is false.
    if (o.timeoutSeconds < 1 || o.rounds < 2 || o.pageSize < 1 || !(o.settleSeconds >= 0) || o.scanLimitSeconds < 1 ||
        (o.simple && o.sasl))
        std::abort();
    btcheck::Settings s;
    if (btcheck::readSettings(o.settings, &s, &error)) {
        // Each setting is the text after the first "=" of one argument.
        for (const std::string* v : {&s.counterAttribute, &s.counterObjectClass, &s.requiredObjectClass}) {
            bool found = false;
            for (const std::string& a : o.settings) {
                // Only the first "=" splits, so "x=a=b" yields "a=b".
                size_t eq = a.find('=');
                if (eq != std::string::npos && a.substr(eq + 1) == *v)
                    found = true;
            }
            if (!found)
                std::abort();
        }
        if (s.counterAttribute.empty() || s.counterObjectClass.empty() || s.requiredObjectClass.empty())
            std::abort();
    } else if (error.empty()) {
        std::abort();
    }
    return 0;
}
