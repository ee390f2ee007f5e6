#ifndef SETUP_TEXT_SHOWNTEXT_H
#define SETUP_TEXT_SHOWNTEXT_H

#include <string>

// The text with every control character written as an escape (\n, \r, \t,
// \xHH), so that a value echoed into a status or error line cannot start a
// line of its own.
std::string shown(const std::string& text);
std::string shown(const char* text);  // null shows as "<undefined>"

// The text with "&", "<", ">", '"' and "'" written as character references,
// so that a value echoed into an HTML answer stays text and never markup.
std::string htmlEscaped(const std::string& text);

#endif
