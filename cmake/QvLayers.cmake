# The layers of setup/, lowest first: one folder each, one library each.
# A folder uses its own layer and the ones before it, never one after it; the
# libraries are built and linked in this order. The build fails on an include
# that runs back up (cmake/QvLayerCheck.cmake) and on a call that does
# (cmake/QvLayerLinkCheck.cmake, from the objects' symbols).
#   base       names, log levels and the time stamp that every layer shares
#   text       strings, settings documents, name-value pairs, character sets
#   util       files, processes, host facts, memory, the setup log, digests
#   ldap       the directory connection, entries, filters, LDIF
#   topology   the configuration directory's tree: domains, groups, instances
#   configdir  where the configuration directory is, its URLs and probes
#   schema     reading and updating the directory's schema
#   resources  localized property bundles
set(QV_SETUP_LAYERS base text util ldap topology configdir schema resources)

# Headers left at the path they had before they moved, for programs that
# include them by it. Each one only includes its new home; no file of setup/
# includes one of them.
set(QV_SETUP_FORWARDS
  setup/util/ConfigLdapInfo.h
  setup/util/Gmtime.h
  setup/util/LdapProbe.h
  setup/util/LdapUrl.h)

# Calls from a layer into a higher one, as layer:function. The domain walk is
# the only one: a bind by a bare user id in setup/ldap reads the domain's
# user-directory record through setup/topology (see setup/ldap/DomainWalk.h).
set(QV_SETUP_UPWARD_CALLS ldap:getGlobalUserDirectory)
