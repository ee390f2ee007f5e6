# Debian packages, one per install component: `cpack -G DEB` in a build
# configured with the prefix /usr (tools/package.sh does both).
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL remover branchtally dev)
set(CPACK_PACKAGE_NAME quorvane)
set(CPACK_PACKAGE_VENDOR "the quorvane developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${QV_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QV_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_REMOVER_PACKAGE_NAME quorvane-instance-remover)
set(CPACK_DEBIAN_REMOVER_PACKAGE_SECTION admin)
set(CPACK_COMPONENT_REMOVER_DESCRIPTION "removes a directory-server instance from its server root
instance-remover stops one directory-server instance, deletes its directory
tree and, given an uninstall answer file, first removes the instance's
registration from the configuration directory. It runs as a task of the
administration server (CGI mode) or from the command line.")

set(CPACK_DEBIAN_BRANCHTALLY_PACKAGE_NAME quorvane-branchtally)
set(CPACK_DEBIAN_BRANCHTALLY_PACKAGE_SECTION net)
set(CPACK_DEBIAN_BRANCHTALLY_PACKAGE_ENHANCES slapd)
# The overlay (branchtally-overlay.so) is compiled against the structures of
# exactly one slapd build and refuses any other at load.
if(QV_SLAPD_SOURCE_FOUND)
  set(CPACK_DEBIAN_BRANCHTALLY_PACKAGE_DEPENDS "slapd (= ${QV_SLAPD_VERSION})")
endif()
set(CPACK_COMPONENT_BRANCHTALLY_DESCRIPTION "subtree entry counter plug-in for slapd
branchtally is a post-operation plug-in for the directory server. After every
successful add, delete and modify it keeps an integer counter attribute on
each ancestor entry of a chosen object class equal to the number of entries
below it that carry a required object class.

The package carries the plug-in and a schema for the counter attribute and
its auxiliary object class, in slapd.conf and cn=config forms.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libquorvane-setup-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
# A static library: what its users link comes from the headers' own
# dependencies (the pkg-config file's Requires), not from shared objects.
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libldap-dev, libicu-dev")
set(CPACK_COMPONENT_DEV_DESCRIPTION "quorvane setup support library (development files)
The static setup support library of quorvane with its headers: counted
strings, settings (.inf) documents, charset conversion, a directory access
layer over libldap, the configuration-directory topology operations, setup
utilities, a schema file loader and localized resource bundles.

Programs find it through pkg-config (quorvane-setup) or CMake
(find_package(QuorvaneSetup), target QuorvaneSetup::setup).")

include(CPack)
