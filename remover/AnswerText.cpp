#include "remover/AnswerText.h"

#include "setup/text/ShownText.h"

namespace {
bool answerIsHtml = false;
}  // namespace

Said taken(const std::string& text) {
    Said s;
    s.plain_ = shown(text);
    s.html_ = htmlEscaped(s.plain_);
    return s;
}

Said taken(const char* text) {
    Said s;
    s.plain_ = shown(text);
    // "<undefined>" stands for a missing value: the tool's words, not taken ones
    s.html_ = text ? htmlEscaped(s.plain_) : s.plain_;
    return s;
}

void setAnswerIsHtml(bool html) { answerIsHtml = html; }

const std::string& forAnswer(const Said& said) { return answerIsHtml ? said.html() : said.plain(); }
