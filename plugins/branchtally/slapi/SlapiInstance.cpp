// The handlers of one plug-in line: before an operation the core takes its
// locks and reads the entry; after it the core counts and releases. What
// passes between the two hangs on the server's operation record, whose
// destructor releases it whichever handlers ran.
#include "plugins/branchtally/slapi/SlapiInstance.h"

#include "plugins/branchtally/Branchtally.h"
#include "plugins/branchtally/SettingsParse.h"
#include "plugins/branchtally/core/Dn.h"
#include "plugins/branchtally/slapi/InternalErrors.h"
#include "plugins/branchtally/slapi/OperationResult.h"
#include "plugins/branchtally/slapi/PluginTexts.h"

#include <strings.h>

#include <array>
#include <cstdlib>
#include <cstring>

namespace branchtally::slapi {

namespace {

// Never destroyed: a handler may still run while the process exits.
std::array<SlapiInstance*, kMaxInstances> slots{};
std::mutex slotsMutex;
int slotsTaken = 0;

void* makeNothing(void*, void*) { return nullptr; }

void destroyData(void* extension, void*, void*) { delete static_cast<OperationData*>(extension); }

const char* kindName(core::Kind kind) {
    switch (kind) {
    case core::Kind::add:
        return "ADD";
    case core::Kind::remove:
        return "DELETE";
    case core::Kind::modify:
        return "MODIFY";
    case core::Kind::rename:
        return "MODRDN";
    }
    return "";
}

// The target's normalised DN, empty when the server gives none.
std::string targetOf(Slapi_PBlock* pb) {
    char* given = nullptr;
    if (slapi_pblock_get(pb, SLAPI_TARGET_DN, &given) != 0 || given == nullptr) {
        op_error(kErrTargetUnreadable);
        return std::string();
    }
    char* normalized = normalizedCopy(given);
    std::string dn = normalized != nullptr ? normalized : "";
    std::free(normalized);
    return dn;
}

// Where a rename puts its target: the new RDN below the new superior, or
// below the old parent when the request names none.
std::string newDnOf(Slapi_PBlock* pb, const std::string& dn) {
    char* newRdn = nullptr;
    char* newSuperior = nullptr;
    if (slapi_pblock_get(pb, SLAPI_MODRDN_NEWRDN, &newRdn) != 0 || newRdn == nullptr)
        return std::string();
    if (slapi_pblock_get(pb, SLAPI_MODRDN_NEWSUPERIOR, &newSuperior) != 0)
        newSuperior = nullptr;
    std::string parent = newSuperior != nullptr ? std::string(newSuperior) : core::parentOf(dn);
    std::string raw = parent.empty() ? std::string(newRdn) : std::string(newRdn) + "," + parent;
    char* normalized = normalizedCopy(raw.c_str());
    std::string out = normalized != nullptr ? normalized : "";
    std::free(normalized);
    return out;
}

// An RDN that names objectClass: the server adds its value to the entry, so
// the entry handed over is not the one stored.
bool rdnNamesObjectClass(const std::string& dn) {
    std::string rdn = core::rdnsFromRoot(dn).empty() ? std::string() : core::rdnsFromRoot(dn).back();
    for (std::size_t at = 0; (at = rdn.find('=', at)) != std::string::npos; ++at) {
        std::size_t start = rdn.find_last_of("+", at);
        start = start == std::string::npos ? 0 : start + 1;
        if (strncasecmp(rdn.c_str() + start, "objectclass", at - start) == 0 && at - start == 11)
            return true;
    }
    return false;
}

bool replicated(Slapi_PBlock* pb) {
    int flag = 0;
    return readIntItem(pb, SLAPI_IS_REPLICATED_OPERATION, &flag) && flag != 0;
}

void* operationOf(Slapi_PBlock* pb) {
    void* op = nullptr;
    if (slapi_pblock_get(pb, SLAPI_OPERATION, &op) != 0)
        return nullptr;
    return op;
}

// Refuses an operation before the backend runs it.
int refuse(Slapi_PBlock* pb, core::Status status) {
    int code = LDAP_OPERATIONS_ERROR;
    if (status == core::Status::stopping)
        code = LDAP_UNAVAILABLE;
    else if (status == core::Status::lockTimeout)
        code = LDAP_BUSY;
    char text[] = BT_CLIENT_ERROR;
    slapi_send_ldap_result(pb, code, nullptr, text, 0, nullptr);
    return -1;
}

}  // namespace

SlapiInstance* instanceAt(int slot) {
    if (slot < 0 || slot >= kMaxInstances)
        return nullptr;
    std::lock_guard<std::mutex> lock(slotsMutex);
    if (slots[slot] == nullptr)
        slots[slot] = new SlapiInstance(slot);
    return slots[slot];
}

int takeSlot() {
    std::lock_guard<std::mutex> lock(slotsMutex);
    if (slotsTaken >= kMaxInstances)
        return -1;
    return slotsTaken++;
}

void SlapiInstance::configure(Slapi_PBlock* loadBlock, int argc, char** argv) {
    loadBlock_ = loadBlock;
    for (int i = 0; argv != nullptr && i < argc; ++i) {
        if (argv[i] == nullptr)
            continue;
        if (!line_.empty())
            line_ += ' ';
        line_ += argv[i];
        if (std::strncmp(argv[i], "journalDirectory=", 17) == 0)
            journalArgument_ = argv[i] + 17;
        if (std::strncmp(argv[i], "journal=", 8) == 0)
            journalOff_ = strcasecmp(argv[i] + 8, "off") == 0;
        if (std::strncmp(argv[i], "verbose=", 8) == 0)
            host_.verbose = strcasecmp(argv[i] + 8, "on") == 0 || std::strcmp(argv[i] + 8, "1") == 0 ||
                            strcasecmp(argv[i] + 8, "yes") == 0;
    }
    char* attribute = nullptr;
    char* counterClass = nullptr;
    char* countedClass = nullptr;
    settingsError_ = parseSettingArguments(argc, argv, &attribute, &counterClass, &countedClass);
    if (settingsError_ == 0) {
        settings_ = {attribute, counterClass, countedClass};
        counting_ = std::make_unique<core::Instance>(settings_, host_);
    }
}

bool SlapiInstance::registerExtension() {
    std::string name = "branchtally-" + std::to_string(slot_);
    extension_ = slapi_register_object_extension(name.c_str(), SLAPI_EXT_OPERATION, makeNothing, destroyData,
                                                 &extensionType_, &extensionHandle_) == 0;
    return extension_;
}

bool SlapiInstance::keep(Slapi_PBlock* pb, OperationData* data) {
    void* op = extension_ ? operationOf(pb) : nullptr;
    if (op != nullptr) {
        slapi_set_object_extension(extensionType_, op, extensionHandle_, data);
        return true;
    }
    std::lock_guard<std::mutex> lock(tableMutex_);
    auto [it, fresh] = table_.emplace(pb, data);
    if (!fresh) {
        delete it->second;  // a block that served an operation whose handler after it never ran
        it->second = data;
    }
    return true;
}

OperationData* SlapiInstance::kept(Slapi_PBlock* pb) {
    void* op = extension_ ? operationOf(pb) : nullptr;
    if (op != nullptr)
        return static_cast<OperationData*>(slapi_get_object_extension(extensionType_, op, extensionHandle_));
    std::lock_guard<std::mutex> lock(tableMutex_);
    auto it = table_.find(pb);
    return it == table_.end() ? nullptr : it->second;
}

void SlapiInstance::drop(Slapi_PBlock* pb) {
    void* op = extension_ ? operationOf(pb) : nullptr;
    if (op != nullptr) {
        slapi_set_object_extension(extensionType_, op, extensionHandle_, nullptr);  // destroys the data
        return;
    }
    OperationData* data = nullptr;
    {
        std::lock_guard<std::mutex> lock(tableMutex_);
        auto it = table_.find(pb);
        if (it == table_.end())
            return;
        data = it->second;
        table_.erase(it);
    }
    delete data;
}

int SlapiInstance::before(Slapi_PBlock* pb, core::Kind kind) {
    if (!counting_ || replicated(pb))
        return 0;
    // Whatever an earlier operation left on this block is not this one's.
    drop(pb);
    std::string dn = targetOf(pb);
    if (dn.empty())
        return 0;
    std::string newDn;
    if (kind == core::Kind::rename && (newDn = newDnOf(pb, dn)).empty())
        return 0;
    auto* data = new OperationData;
    data->kind = kind;
    data->renameKeepsClasses = kind == core::Kind::rename && !rdnNamesObjectClass(dn) && !rdnNamesObjectClass(newDn);
    if (kind == core::Kind::add) {
        Slapi_Entry* entry = nullptr;
        if (slapi_pblock_get(pb, SLAPI_ADD_ENTRY, &entry) == 0 && entry != nullptr && !rdnNamesObjectClass(dn)) {
            data->added = host_.stateOfEntry(settings_, entry);
            data->addedKnown = true;
        }
    }
    core::Status status = counting_->begin(data->op, kind, dn, newDn);
    if (status != core::Status::ok) {
        delete data;
        slapi_log_error(SLAPI_LOG_PLUGIN, BT_LOG_HANDLERS, "PREOP %s refused for %s: %s\n", kindName(kind), dn.c_str(),
                        core::statusText(status));
        return refuse(pb, status);
    }
    if (!keep(pb, data)) {
        delete data;
        return refuse(pb, core::Status::readFailed);
    }
    return 0;
}

int SlapiInstance::after(Slapi_PBlock* pb, core::Kind kind) {
    host_.log(core::LogKind::routine, core::LogSource::handlers, std::string("POSTOP ") + kindName(kind) + " begin");
    OperationData* data = kept(pb);
    if (data == nullptr || data->kind != kind)
        return 0;
    int failed = operationFailed(pb);
    if (failed < 0)
        op_error(kErrOperationResultUnreadable);
    const core::EntryState* known = kind == core::Kind::add && data->addedKnown ? &data->added : nullptr;
    // A rename whose RDNs name no objectClass leaves the entry's classes as they were.
    if (kind == core::Kind::rename && data->renameKeepsClasses)
        known = &data->op.stateBefore();
    core::Status status = counting_->finish(data->op, failed == 0, known);
    drop(pb);
    if (status == core::Status::ok)
        return 0;
    slapi_log_error(SLAPI_LOG_PLUGIN, BT_LOG_HANDLERS, "POSTOP %s result %d\n", kindName(kind), 1);
    // A second answer would reach a client that has its answer already.
    if (!clientAnswered(pb)) {
        char text[] = BT_CLIENT_ERROR;
        slapi_send_ldap_result(pb, LDAP_OPERATIONS_ERROR, nullptr, text, 0, nullptr);
    }
    return -1;
}

}  // namespace branchtally::slapi
