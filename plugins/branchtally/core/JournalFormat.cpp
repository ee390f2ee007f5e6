/*
 * Turns journal records into text, and reads a whole journal back into a decision on what to
 * recount. journalRecord() escapes a payload onto one line and puts a checksum before it;
 * parseJournal() undoes that line by line in file order, so a later record can overrule an earlier
 * one. A line that cannot be verified ends the reading with Everything, since a lost mark would
 * hide a wrong counter while a needless recount only costs time.
 */
#include "plugins/branchtally/core/JournalFormat.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <set>

namespace branchtally::core {

// Matched byte for byte with its line break, so a file that starts with "branchtally-journal 12"
// is refused.
const char kJournalHeader[] = "branchtally-journal 1\n";

namespace {

// FNV-1a: enough to tell a torn or scribbled line from a written one.
std::uint32_t checksum(char tag, std::string_view payload) {
    std::uint32_t h = 2166136261u;
    auto mix = [&h](unsigned char c) {
        h ^= c;
        h *= 16777619u;
    };
    // The tag is mixed in first, so a record whose tag byte alone was changed no longer matches
    // its sum.
    mix(static_cast<unsigned char>(tag));
    for (char c : payload)
        mix(static_cast<unsigned char>(c));
    return h;
}

std::string escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

// False for a lone "\" or an escape other than "\\" and "\n".
bool unescape(std::string_view text, std::string* out) {
    out->clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            *out += text[i];
            continue;
        }
        // Stepping to the second character here consumes an escape as a pair, so "\\n" in the file
        // comes back as a backslash and an n, not as a line break.
        if (++i == text.size())
            return false;
        if (text[i] == '\\')
            *out += '\\';
        else if (text[i] == 'n')
            *out += '\n';
        else
            return false;
    }
    return true;
}

bool hexValue(std::string_view text, std::uint32_t* value) {
    // Eight digits fill the 32 bits exactly, so the shifts lose nothing. Capitals are refused
    // because journalRecord() writes lowercase.
    if (text.size() != 8)
        return false;
    *value = 0;
    for (char c : text) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else
            return false;
        *value = (*value << 4) | static_cast<std::uint32_t>(d);
    }
    return true;
}

JournalResolution everything(std::string why) {
    JournalResolution r;
    r.kind = JournalResolution::Kind::Everything;
    r.why = std::move(why);
    return r;
}

}  // namespace

std::string journalRecord(char tag, std::string_view payload) {
    std::string body = escape(payload);
    char sum[16];
    // The sum covers the payload before escaping, so a reader has to unescape before it can
    // compare.
    std::snprintf(sum, sizeof sum, "%08x", static_cast<unsigned>(checksum(tag, payload)));
    std::string line;
    // The 12 are the tag, two spaces, eight digits and the line break.
    line.reserve(body.size() + 12);
    line += tag;
    line += ' ';
    line += sum;
    line += ' ';
    line += body;
    line += '\n';
    return line;
}

JournalResolution parseJournal(std::string_view bytes, std::string_view currentStamp) {
    if (bytes.size() > kJournalReadLimit)
        return everything("the journal is larger than it can be");
    const std::string_view header(kJournalHeader);
    if (bytes.substr(0, header.size()) != header)
        return everything("the journal has no header");
    std::set<std::string> dirty;
    bool cleanStop = false;
    std::string stamp;
    std::string offline;
    std::string payload;
    std::size_t pos = header.size();
    std::size_t line = 1;
    while (pos < bytes.size()) {
        ++line;
        std::size_t end = bytes.find('\n', pos);
        if (end == std::string_view::npos)
            return everything("line " + std::to_string(line) + " of the journal is torn");
        std::string_view text = bytes.substr(pos, end - pos);
        pos = end + 1;
        std::uint32_t sum = 0;
        // The columns are fixed: tag at 0, sum at 2 to 9, payload from 11. The length test comes
        // first to keep the indexes in range; a record with an empty payload is exactly 11 long.
        if (text.size() < 11 || text[1] != ' ' || text[10] != ' ' || !hexValue(text.substr(2, 8), &sum) ||
            !unescape(text.substr(11), &payload) || sum != checksum(text[0], payload))
            return everything("line " + std::to_string(line) + " of the journal is damaged");
        if (text[0] == 'M') {
            if (payload.empty())
                return everything("line " + std::to_string(line) + " of the journal names no counter");
            dirty.insert(payload);
            // A mark after a clean stop belongs to a newer run, so the older stamp no longer
            // counts and is left out of the result.
            cleanStop = false;
        } else if (text[0] == 'C') {
            // A clean stop: whatever was marked before it was settled.
            dirty.clear();
            cleanStop = true;
            stamp = payload;
        } else if (text[0] == 'X') {
            // Stays until a start has recounted everything and rewritten the file.
            offline = payload.empty() ? "an offline tool" : payload;
        } else {
            return everything("line " + std::to_string(line) + " of the journal has an unknown record");
        }
    }
    // Tested before the stamp and the marks, so a clean stop recorded after an offline change does
    // not cancel it.
    if (!offline.empty())
        return everything("the database was changed offline (" + offline + ")");
    // Stamps are compared only when both are known: "s1" against "s2" recounts everything, "s1"
    // against an empty one does not.
    if (cleanStop && !stamp.empty() && !currentStamp.empty() && stamp != currentStamp)
        return everything("the database was changed while the server was stopped");
    JournalResolution r;
    r.stamp = cleanStop ? stamp : std::string();
    if (dirty.empty()) {
        r.kind = JournalResolution::Kind::Clean;
        return r;
    }
    r.kind = JournalResolution::Kind::Counters;
    r.counters.assign(dirty.begin(), dirty.end());
    return r;
}

}  // namespace branchtally::core
