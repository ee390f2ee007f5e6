// NVPair: charset conversion of the document's values.

#include "setup/text/NVPair.h"

#include "setup/text/SettingsTree.h"

void NVPair::toUTF8(const char* name) {
    if (document_)
        ADM_pi_convertEncoding(document_, name, 1);
}

void NVPair::toLocal(const char* name) {
    if (document_)
        ADM_pi_convertEncoding(document_, name, 0);
}
