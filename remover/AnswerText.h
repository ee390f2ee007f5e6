#ifndef REMOVER_ANSWERTEXT_H
#define REMOVER_ANSWERTEXT_H

#include <string>

// A message of the run, built of the tool's own words and of words taken
// from the request or the environment. Taken words have their control
// characters escaped everywhere and, in an HTML answer, are escaped for HTML
// as well, so that none can become a line or markup of the answer; the
// tool's own words are written as they are.
class Said {
public:
    Said() = default;
    Said(const char* fixed) : plain_(fixed ? fixed : ""), html_(plain_) {}  // the tool's words
    explicit Said(const std::string& fixed) : plain_(fixed), html_(fixed) {}

    Said& operator+=(const Said& more) {
        plain_ += more.plain_;
        html_ += more.html_;
        return *this;
    }
    // For standard error and a plain-text answer.
    const std::string& plain() const { return plain_; }
    // For an HTML answer.
    const std::string& html() const { return html_; }
    bool empty() const { return plain_.empty(); }

private:
    friend Said taken(const std::string& text);
    friend Said taken(const char* text);
    std::string plain_, html_;
};

inline Said operator+(Said a, const Said& b) { return a += b; }

// Words from the request or the environment (null shows as "<undefined>").
Said taken(const std::string& text);
Said taken(const char* text);

// Whether the answer on standard output is text/html (CGI mode).
void setAnswerIsHtml(bool html);
// The message as the answer shows it.
const std::string& forAnswer(const Said& said);

#endif
