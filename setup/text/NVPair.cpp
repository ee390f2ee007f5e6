// NVPair: construction, whole-document operations and pairs.

#include "setup/text/NVPair.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "setup/base/Gmtime.h"
#include "setup/text/SettingsTree.h"

namespace {

char* copyOrNull(const char* s) { return s ? strdup(s) : nullptr; }

}  // namespace

NVPair::NVPair() : owner_(1), document_(ADM_pi_init(nullptr, 0)), fileName_(nullptr), format_(0) {}

NVPair::NVPair(const char* file)
    : owner_(1), document_(ADM_pi_init(file, 0)), fileName_(copyOrNull(file)), format_(0) {}

// The copy owns a tree of its own even when `other` is a section view, so it stays usable after
// the viewed document is gone.
NVPair::NVPair(const NVPair& other)
    : owner_(1), document_(ADM_pi_init(nullptr, other.format_)), fileName_(nullptr), format_(other.format_) {
    if (other.document_) {
        ADM_pi_copy(document_, other.document_);
        fileName_ = copyOrNull(other.fileName_);
        id_ = other.id_;
    }
}

// The node is borrowed: owner_ 0 keeps the destructor, clear() and assignment from releasing it
// under the document that holds it.
NVPair::NVPair(ADM_piTree* section, const char* id)
    : owner_(0), document_(section), id_(id), fileName_(nullptr), format_(0) {}

NVPair::~NVPair() {
    if (owner_)
        ADM_pi_done(document_);
    free(fileName_);
}

// The target keeps its own format_, unlike a copy-constructed object, and loses its file name, so
// write() without an argument has no path afterwards. Assigning to a section view detaches it: the
// view becomes the owner of a separate tree and the section it showed is left unchanged.
NVPair& NVPair::operator=(const NVPair& other) {
    if (this == &other)
        return *this;
    // Copy before releasing: other may be a view into the document we drop.
    ADM_piTree* fresh = ADM_pi_init(nullptr, format_);
    QVString newId;
    if (other.document_) {
        ADM_pi_copy(fresh, other.document_);
        newId = other.id_;
    }
    if (owner_)
        ADM_pi_done(document_);
    document_ = fresh;
    owner_ = 1;
    free(fileName_);
    fileName_ = nullptr;
    id_ = newId;
    return *this;
}

// A view only lets go of its section here and goes on as the owner of a new tree; the section
// keeps its entries.
void NVPair::clear() {
    if (document_ && owner_)
        ADM_pi_done(document_);
    document_ = ADM_pi_init(nullptr, 0);
    owner_ = 1;
    id_.clear();
    free(fileName_);
    fileName_ = nullptr;
    format_ = 0;
}

void NVPair::read(const char* file) {
    // clear() resets format_ to 0, so the chosen format is saved across it and applied to the tree
    // made from the file.
    int format = format_;
    char* name = copyOrNull(file);  // file may be our own file name
    clear();
    format_ = format;
    // clear() has just made an owned tree, which must be released before the pointer is
    // overwritten.
    ADM_pi_done(document_);
    document_ = ADM_pi_init(name, format_);
    // Ownership of the copied name passes to fileName_, which the next clear(), assignment or the
    // destructor frees.
    fileName_ = name;
}

int NVPair::write() const { return write(fileName_); }

int NVPair::write(const char* file) const {
    if (!document_)
        return -1;
    return ADM_pi_write(document_, file);
}

void NVPair::setFormat(int format) {
    // Kept in the object as well as in the tree, because read() replaces the tree and needs the
    // format to create the next one.
    format_ = format;
    if (document_)
        ADM_pi_setFormat(document_, format);
}

void NVPair::id(const char* name) { id_ = name; }

char* NVPair::timeStamp() const { return document_ ? ADM_pi_when(document_) : nullptr; }

void NVPair::stampTime() {
    if (!document_)
        return;
    char buffer[1024];
    get_gmtime(buffer, sizeof buffer);
    ADM_pi_timeStamp(document_, buffer);
}

Bool NVPair::isEmpty() const {
    if (!document_)
        return 1;
    const ADM_piTree* d = document_;
    // A time stamp counts as content: a stamped document without any entries is not empty.
    return (!d->timeStamp && d->nameCount == 0 && d->capCount == 0 && d->listCount == 0 && d->sectionCount == 0) ? 1
                                                                                                                 : 0;
}

char* NVPair::get(const char* name) const { return document_ ? ADM_pi_value(document_, name) : nullptr; }

void NVPair::set(const char* name, const char* value) {
    if (document_)
        ADM_pi_setValue(document_, name, value);
}

void NVPair::set(const char* name, long value) {
    // The longest 64-bit long, with its sign, takes 20 characters, so 32 bytes leave room for the
    // terminator.
    char text[32];
    snprintf(text, sizeof text, "%ld", value);
    set(name, text);
}

void NVPair::set(const char* name, unsigned long value) {
    char text[32];
    snprintf(text, sizeof text, "%lu", value);
    set(name, text);
}

// The cast selects the long overload; without it the call would resolve to this same overload and
// recurse.
void NVPair::set(const char* name, int value) { set(name, static_cast<long>(value)); }

void NVPair::set(const char* name, unsigned int value) { set(name, static_cast<unsigned long>(value)); }

void NVPair::set(const char* name, const QVString& value) { set(name, value.data()); }

void NVPair::set(const char* section, const char* name, const char* value) {
    if (!section)
        return;
    // The view writes straight into the section's node, so the pair remains after the view is
    // deleted. A section that does not exist yet is created first.
    if (NVPair* view = createSection(section)) {
        view->set(name, value);
        delete view;
    }
}

void NVPair::set(const char* section, const char* name, const QVString& value) { set(section, name, value.data()); }

void NVPair::set(const char* section, const char* name, long value) {
    if (!section)
        return;
    if (NVPair* view = createSection(section)) {
        view->set(name, value);
        delete view;
    }
}

void NVPair::remove(const char* name) {
    if (document_)
        ADM_pi_delValue(document_, name);
}

void NVPair::rename(const char* from, const char* to) {
    if (document_)
        ADM_pi_rename(document_, from, to);
}

int NVPair::numName() const { return document_ ? document_->nameCount : 0; }

char* NVPair::name(int index) const {
    if (!document_ || index < 0 || index >= document_->nameCount)
        return nullptr;
    return document_->names[index];
}
