// branchtally as a slapd overlay: `moduleload branchtally-overlay.so`, then in
// a database `overlay branchtally` and its three settings (Config.cpp). Read
// top-down: the instance's life (init, open, close, destroy), the hooks
// (Handlers.cpp, over the counting core), the registration.
#include "plugins/branchtally/overlay/Config.h"
#include "plugins/branchtally/overlay/Handlers.h"
#include "plugins/branchtally/overlay/Journaled.h"
#include "plugins/branchtally/overlay/OverlayInstance.h"
#include "plugins/branchtally/overlay/VersionCheck.h"

#include "plugins/branchtally/core/SharedClaims.h"

#include <new>

#ifndef QV_SLAPD_BUILT_VERSION
#error "QV_SLAPD_BUILT_VERSION must name the slapd package version the overlay is built against"
#endif

namespace branchtally::overlay {

core::Registry& registry() {
    static core::Registry* r = new core::Registry();  // lives as long as slapd
    return *r;
}

namespace {
// Where the table shared with plug-in lines knows this instance.
core::Place sharedPlace(const OverlayInstance& in) { return core::Place{false, in.databaseDirectory, in.place.name}; }
}  // namespace

// Claims first and lets go last: the new attribute is claimed in slapd's own registry and then in
// the table shared with plug-in lines, and only when both hold are the old claims released and a
// new Binding put in place. A false return therefore leaves the old Binding and its claims as they
// were. Called by dbOpen, and by the settings handler on an open instance.
bool startCounting(OverlayInstance& in, std::string* why) {
    const core::Settings& s = in.settings;
    // Names the first empty setting by its directive, in this order, so one call reports one
    // missing setting.
    const char* missing = s.counterAttribute.empty()      ? "branchtally-counter-attribute"
                          : s.counterObjectClass.empty()  ? "branchtally-counter-class"
                          : s.requiredObjectClass.empty() ? "branchtally-counted-class"
                                                          : nullptr;
    if (missing) {
        *why = std::string("branchtally: ") + missing + " is not set (" + in.place.name + ")";
        return false;
    }
    std::shared_ptr<Binding> old = in.current();
    // When only a class changes, the claim on the attribute is already held, so it is neither
    // taken again nor released below.
    bool sameAttribute = old && old->core.settings().counterAttribute == s.counterAttribute;
    core::Place holder;
    if (!sameAttribute && !registry().claim(in.place, s.counterAttribute, &holder)) {
        *why = core::Registry::duplicateMessage(s.counterAttribute, in.place, holder);
        return false;
    }
    // A plug-in line may keep the same attribute for this database.
    core::Place here = sharedPlace(in);
    // The shared table knows databases by directory, so dbOpen must fill in databaseDirectory
    // before it calls this. An attribute already claimed there is not claimed twice.
    bool across = !in.databaseDirectory.empty() && in.claimedAcross != s.counterAttribute;
    if (across && !core::claimAcrossAdapters(here, s.counterAttribute, &holder)) {
        // Undoes the claim made just above. With an unchanged attribute that claim belongs to the
        // Binding still in use and must stay.
        if (!sameAttribute)
            registry().release(in.place, s.counterAttribute);
        *why = core::Registry::duplicateMessage(s.counterAttribute, in.place, holder);
        return false;
    }
    if (!sameAttribute) {
        // Going from attribute a to b, b is held in the registry by now and a becomes free for
        // other instances.
        if (in.claimed && old)
            registry().release(in.place, old->core.settings().counterAttribute);
        in.claimed = true;
    }
    if (across) {
        if (!in.claimedAcross.empty())
            core::releaseAcrossAdapters(here, in.claimedAcross);
        in.claimedAcross = s.counterAttribute;
    }
    // A new Binding is made and the old one left unchanged, because writes already begun hold a
    // reference to the old one until their cleanup.
    auto binding = std::make_shared<Binding>(s, in.schema);
    // Null on the first start from dbOpen, where openJournal() attaches the journal afterwards.
    if (in.journal)
        binding->useJournal(in.journal);
    in.bind(std::move(binding));
    return true;
}

// The attribute to release comes from the old Binding and not from in.settings, because the
// settings handler clears the name before it calls this. A second call, as when dbDestroy follows
// dbClose, finds no claims left and releases nothing.
void stopCounting(OverlayInstance& in) {
    std::shared_ptr<Binding> old = in.current();
    in.bind(nullptr);
    if (old && in.claimed)
        registry().release(in.place, old->core.settings().counterAttribute);
    in.claimed = false;
    if (!in.claimedAcross.empty())
        core::releaseAcrossAdapters(sharedPlace(in), in.claimedAcross);
    in.claimedAcross.clear();
}

namespace {

// slapd keeps a pointer to this after overlay_register(), so it must last as long as the module.
// Hooks that init_module does not set stay null.
slap_overinst btOverlay;

int dbInit(BackendDB* be, ConfigReply* cr) {
    auto* on = reinterpret_cast<slap_overinst*>(be->bd_info);
    if (SLAP_ISGLOBALOVERLAY(be) || be == frontendDB) {
        std::snprintf(cr->msg, sizeof cr->msg, "branchtally: put the overlay in a database, not the frontend");
        Debug(LDAP_DEBUG_ANY, "%s\n", cr->msg);
        return 1;
    }
    auto* in = new (std::nothrow) OverlayInstance;
    if (!in)
        return 1;
    // The suffix may not be known yet when the overlay is set up; the key is then empty and dbOpen
    // fills it in.
    std::string suffix = be->be_nsuffix && !BER_BVISNULL(&be->be_nsuffix[0])
                             ? std::string(be->be_nsuffix[0].bv_val, be->be_nsuffix[0].bv_len)
                             : std::string();
    in->place.global = false;
    in->place.key = suffix;
    in->place.name = "database \"" + suffix + "\"";
    // slapd's structure now holds the only pointer to the instance, and dbDestroy deletes it.
    on->on_bi.bi_private = in;
    return 0;
}

int dbOpen(BackendDB* be, ConfigReply* cr) {
    auto* on = reinterpret_cast<slap_overinst*>(be->bd_info);
    auto* in = static_cast<OverlayInstance*>(on->on_bi.bi_private);
    if (!in)
        return 1;
    // the suffix may have been set after the overlay line
    if (in->place.key.empty() && be->be_nsuffix && !BER_BVISNULL(&be->be_nsuffix[0])) {
        in->place.key.assign(be->be_nsuffix[0].bv_val, be->be_nsuffix[0].bv_len);
        in->place.name = "database \"" + in->place.key + "\"";
    }
    std::string why;
    // The counter writes run as the database's root DN, as slapd's own
    // overlays' internal writes do; without one every write would be refused.
    if (BER_BVISEMPTY(&be->be_rootndn))
        why = "branchtally: " + in->place.name + " has no root DN (rootdn, olcRootDN), which the counter writes run as";
    if (why.empty())
        (void)databaseDirectory(be, on, &in->databaseDirectory, &why);
    // The order matters: startCounting() needs the directory for its shared claim, and
    // openJournal() needs the Binding that startCounting() puts in place. The first failure skips
    // the rest and leaves its reason in why.
    if (!why.empty() || !startCounting(*in, &why) || !openJournal(be, on, *in, &why)) {
        if (cr)
            std::snprintf(cr->msg, sizeof cr->msg, "%s", why.c_str());
        Debug(LDAP_DEBUG_ANY, "%s\n", why.c_str());
        // If only the journal failed, the claims are already held; without this they would keep
        // other instances from the attribute. The instance itself stays until dbDestroy.
        stopCounting(*in);
        return 1;
    }
    // Set last: from here on the settings handler applies each change at once instead of just
    // storing it.
    in->open = true;
    return 0;
}

int dbClose(BackendDB* be, ConfigReply*) {
    auto* on = reinterpret_cast<slap_overinst*>(be->bd_info);
    auto* in = static_cast<OverlayInstance*>(on->on_bi.bi_private);
    if (!in)
        return 0;
    if (std::shared_ptr<Binding> b = in->current())
        b->core.stop();
    // Unbinding comes before the journal is closed, so a write that starts now finds no Binding
    // and passes through uncounted.
    stopCounting(*in);
    closeJournal(*in);
    in->open = false;
    return 0;
}

// Also for an instance whose open never ran (a refused cn=config add).
int dbDestroy(BackendDB* be, ConfigReply*) {
    auto* on = reinterpret_cast<slap_overinst*>(be->bd_info);
    auto* in = static_cast<OverlayInstance*>(on->on_bi.bi_private);
    if (in) {
        stopCounting(*in);
        delete in;
        on->on_bi.bi_private = nullptr;
    }
    return 0;
}

}  // namespace

}  // namespace branchtally::overlay

using namespace branchtally::overlay;

extern "C" __attribute__((visibility("default"))) int init_module(int, char**) {
    // The overlay reads slapd's structures directly, so their layout must be the one it was built
    // with. A mismatch is refused before anything is registered.
    std::string mismatch = versionMismatch(QV_SLAPD_BUILT_VERSION, Versionstr);
    if (!mismatch.empty()) {
        Debug(LDAP_DEBUG_ANY, "%s\n", mismatch.c_str());
        return -1;
    }
    btOverlay.on_bi.bi_type = const_cast<char*>("branchtally");
    btOverlay.on_bi.bi_db_init = dbInit;
    btOverlay.on_bi.bi_db_open = dbOpen;
    btOverlay.on_bi.bi_db_close = dbClose;
    btOverlay.on_bi.bi_db_destroy = dbDestroy;
    btOverlay.on_bi.bi_op_add = opAdd;
    btOverlay.on_bi.bi_op_delete = opDelete;
    btOverlay.on_bi.bi_op_modify = opModify;
    btOverlay.on_bi.bi_op_modrdn = opModrdn;
    btOverlay.on_bi.bi_cf_ocs = configClasses;
    // The configuration schema goes in before the overlay itself, so its directives and object
    // class are known by the time a database can name the overlay. A nonzero result makes the
    // module load fail.
    int rc = config_register_schema(configTable, configClasses);
    if (rc)
        return rc;
    return overlay_register(&btOverlay);
}
