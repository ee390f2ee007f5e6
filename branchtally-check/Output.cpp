// Text of the drift lines, the LDIF records and the summary.
#include "branchtally-check/Output.h"

#include "setup/util/Base64.h"

#include <cstdio>

namespace btcheck {

namespace {

// Walks the text as unsigned bytes, so bytes above 0x7f do not compare as negative and UTF-8
// passes through unchanged. Control bytes become four characters, a tab for example \x09. With
// quotes set, a double quote or backslash also gets a backslash in front, so the closing quote
// that quoted() adds stays unambiguous.
std::string escaped(const std::string& v, bool quotes) {
    std::string out;
    for (unsigned char c : v) {
        if (quotes && (c == '"' || c == '\\')) {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string quoted(const std::string& v) { return "\"" + escaped(v, true) + "\""; }

// RFC 2849: a value that is not a SAFE-STRING goes in Base64.
bool safeString(const std::string& v) {
    if (v.empty())
        return true;
    // These characters matter only in first place: after "type:" a reader would skip a blank, take
    // a second colon as the Base64 mark and "<" as the start of a URL.
    unsigned char first = static_cast<unsigned char>(v[0]);
    if (first == ' ' || first == ':' || first == '<')
        return false;
    if (v.back() == ' ')
        return false;  // trailing blanks would be lost by readers
    for (unsigned char c : v)
        if (c == 0 || c == '\n' || c == '\r' || c > 127)
            return false;
    return true;
}

std::string ldifLine(const std::string& type, const std::string& value) {
    if (safeString(value))
        return type + ": " + value + "\n";
    // Four characters for each started group of three bytes, plus one spare: 4 bytes give 4 * 2 +
    // 1 = 9, of which the encoding fills 8. The resize then cuts the buffer to the length the
    // encoder returned.
    std::string out(4 * ((value.size() + 2) / 3) + 1, '\0');
    int n = base64_encode(reinterpret_cast<const unsigned char*>(value.data()), &out[0], static_cast<int>(value.size()),
                          -1);
    out.resize(static_cast<size_t>(n));
    return type + ":: " + out + "\n";
}

}  // namespace

std::string printable(const std::string& text) { return escaped(text, false); }

std::string describeStored(const std::vector<std::string>& stored) {
    if (stored.empty())
        return "(none)";
    std::string out;
    for (const std::string& v : stored) {
        if (!out.empty())
            out += ' ';
        // Quotes tell text from numbers: the values 12 and "x y" are shown as 12 "x y".
        out += isPluginDecimal(v) ? v : quoted(v);
    }
    return out;
}

std::string driftLine(const Counter& counter, int64_t value) {
    return printable(counter.dn) + ": stored " + describeStored(counter.stored) + ", true " + std::to_string(value);
}

std::string ldifRecord(const Counter& counter, const std::string& attribute, int64_t value) {
    std::string out = "# stored " + describeStored(counter.stored) + ", true " + std::to_string(value) + "\n";
    out += ldifLine("dn", counter.dn);
    out += "changetype: modify\n";
    // Starts false for an empty list, so that a counter without a value takes the add branch below
    // instead of an empty delete.
    bool allDecimal = !counter.stored.empty();
    for (const std::string& v : counter.stored)
        allDecimal = allDecimal && isPluginDecimal(v);
    if (allDecimal) {
        // Naming the old values makes the delete the comparison: with 5 stored and 7 counted, the
        // record deletes 5 and adds 7. A modify is applied whole or not at all, so if 5 is gone
        // the add does not happen either.
        out += "delete: " + attribute + "\n";
        for (const std::string& v : counter.stored)
            out += ldifLine(attribute, v);
        out += "-\nadd: " + attribute + "\n";
    } else if (counter.stored.empty()) {
        out += "add: " + attribute + "\n";
    } else {
        // A value that is not a number cannot be named in a delete; --fix guards
        // this replace with the entry's change stamp instead.
        out += "replace: " + attribute + "\n";
    }
    out += ldifLine(attribute, std::to_string(value));
    out += "-\n\n";
    return out;
}

std::string summaryLine(const Summary& s) {
    std::string out = std::to_string(s.counters) + " counters checked over " + std::to_string(s.entries) +
                      " entries, " + std::to_string(s.drifted) + " drifted";
    if (s.fixed) {
        // The repaired figure appears even when it is zero; the other two are left out at zero.
        out += ", " + std::to_string(s.repaired) + " repaired";
        if (s.unrepaired)
            out += ", " + std::to_string(s.unrepaired) + " still drifting";
        if (s.refused)
            out += ", " + std::to_string(s.refused) + " refused";
    }
    return out;
}

}  // namespace btcheck
