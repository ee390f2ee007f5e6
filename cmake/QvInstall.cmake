# What `cmake --install` puts where. Components: remover (the removal tool),
# branchtally (the plug-in, its schema and tools), dev (the library, headers,
# pkg-config file and CMake package). Each becomes one Debian package.

# --- the setup library for programs that build against it
install(TARGETS setup EXPORT QuorvaneSetupTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
# A stripped install (cpack) keeps the archive's symbols and drops its debug data.
install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND ${CMAKE_STRIP} --strip-debug --remove-section=.comment --remove-section=.note --enable-deterministic-archives
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/libquorvane-setup.a\" COMMAND_ERROR_IS_FATAL ANY)
endif()" COMPONENT dev)

# Every header below setup/ but the ones private to the library or its tests.
file(GLOB_RECURSE QV_PUBLIC_HEADERS CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/setup/*.h)
list(FILTER QV_PUBLIC_HEADERS EXCLUDE REGEX "(Internal|Seam)\\.h$")
foreach(h ${QV_PUBLIC_HEADERS})
  get_filename_component(d ${h} DIRECTORY)
  install(FILES ${h} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quorvane/${d} COMPONENT dev)
endforeach()

# The pkg-config file names the prefix it is installed under, also when that
# is not the configured one (cmake --install --prefix), so it is written then.
foreach(d LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE ${CMAKE_INSTALL_${d}})
    set(QV_PC_${d} ${CMAKE_INSTALL_${d}})
  else()
    set(QV_PC_${d} "\${prefix}/${CMAKE_INSTALL_${d}}")
  endif()
endforeach()
set(QV_PC_PREFIX "@QV_PC_PREFIX@")  # filled in at install time
configure_file(${PROJECT_SOURCE_DIR}/cmake/quorvane-setup.pc.in ${PROJECT_BINARY_DIR}/quorvane-setup.pc.in @ONLY)
install(CODE "set(QV_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
set(_pc \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig/quorvane-setup.pc\")
if(IS_ABSOLUTE \"${CMAKE_INSTALL_LIBDIR}\")
  set(_pc \"\$ENV{DESTDIR}${CMAKE_INSTALL_LIBDIR}/pkgconfig/quorvane-setup.pc\")
endif()
message(STATUS \"Installing: \${_pc}\")
configure_file(\"${PROJECT_BINARY_DIR}/quorvane-setup.pc.in\" \"\${_pc}\" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${_pc}\")" COMPONENT dev)

include(CMakePackageConfigHelpers)
set(QV_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/QuorvaneSetup)
install(EXPORT QuorvaneSetupTargets NAMESPACE QuorvaneSetup:: DESTINATION ${QV_CMAKE_DIR} COMPONENT dev)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/QuorvaneSetupConfig.cmake.in
  ${PROJECT_BINARY_DIR}/QuorvaneSetupConfig.cmake INSTALL_DESTINATION ${QV_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/QuorvaneSetupConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/QuorvaneSetupConfig.cmake ${PROJECT_BINARY_DIR}/QuorvaneSetupConfigVersion.cmake
        DESTINATION ${QV_CMAKE_DIR} COMPONENT dev)

# A stripped install also drops the compilers' .comment notes from the
# programs, as Debian's own packaging does (the plug-in does so itself, before
# it is signed again).
foreach(prog instance-remover:remover branchtally-check:branchtally)
  string(REPLACE ":" ";" prog ${prog})
  list(GET prog 0 name)
  list(GET prog 1 comp)
  if(TARGET ${name})
    install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND ${CMAKE_OBJCOPY} --remove-section=.comment
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_SBINDIR}/${name}\" COMMAND_ERROR_IS_FATAL ANY)
endif()" COMPONENT ${comp})
  endif()
endforeach()

# --- the counter schema, in slapd.conf include form and as cn=config LDIF.
# Sites edit it (their own OID arc), so it lives where slapd's schema does, as
# configuration files that upgrades keep; the old names under the data
# directory point there, so configurations that include them still start.
set(QV_SCHEMA_DIR ${CMAKE_INSTALL_DATADIR}/quorvane/schema)
set(QV_SCHEMA_CONF_DIR ${CMAKE_INSTALL_FULL_SYSCONFDIR}/ldap/schema)
install(FILES ${PROJECT_SOURCE_DIR}/schema/branchtally.schema ${PROJECT_SOURCE_DIR}/schema/branchtally.ldif
        DESTINATION ${QV_SCHEMA_CONF_DIR} COMPONENT branchtally)
set(QV_DEBIAN_DIR ${PROJECT_BINARY_DIR}/debian/branchtally)
file(MAKE_DIRECTORY ${QV_DEBIAN_DIR}/links)
set(_conffiles "")
foreach(f branchtally.schema branchtally.ldif)
  file(CREATE_LINK ${QV_SCHEMA_CONF_DIR}/${f} ${QV_DEBIAN_DIR}/links/${f} SYMBOLIC)
  install(FILES ${QV_DEBIAN_DIR}/links/${f} DESTINATION ${QV_SCHEMA_DIR} COMPONENT branchtally)
  string(APPEND _conffiles "${QV_SCHEMA_CONF_DIR}/${f}\n")
endforeach()
# The package's control files: its conffiles, and the removal script that
# warns about a slapd configuration still loading the plug-in.
file(WRITE ${QV_DEBIAN_DIR}/conffiles "${_conffiles}")
file(COPY_FILE ${PROJECT_SOURCE_DIR}/cmake/debian/branchtally.prerm ${QV_DEBIAN_DIR}/prerm)
file(CHMOD ${QV_DEBIAN_DIR}/prerm PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
     WORLD_READ WORLD_EXECUTE)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/debian/branchtally.prerm)

# --- manual pages, compressed as Debian wants them; every man/*.5 and man/*.8
find_program(QV_GZIP gzip REQUIRED)
file(GLOB QV_MAN_PAGES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/man/*.5 ${PROJECT_SOURCE_DIR}/man/*.8)
set(_gz_pages)
foreach(page ${QV_MAN_PAGES})
  get_filename_component(name ${page} NAME)
  string(REGEX REPLACE ".*\\.([0-9])$" "\\1" section ${name})
  set(gz ${PROJECT_BINARY_DIR}/man/${name}.gz)
  add_custom_command(OUTPUT ${gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND ${QV_GZIP} -9n -c ${page} > ${gz}
    DEPENDS ${page} VERBATIM)
  list(APPEND _gz_pages ${gz})
  # The removal tool's page goes with the tool; every other page belongs to the plug-in's package.
  if(name MATCHES "^instance-remover\\.")
    set(comp remover)
  else()
    set(comp branchtally)
  endif()
  install(FILES ${gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT ${comp})
endforeach()

# --- copyright and changelog of each package
set(QV_CHANGELOG_DATE "Mon, 21 Dec 2026 00:00:00 +0000")
set(QV_MAINTAINER "quorvane developers <quorvane-devel@example.org>")
set(_docs)
function(qv_package_docs comp QV_PACKAGE)
  set(dir ${PROJECT_BINARY_DIR}/doc/${QV_PACKAGE})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/changelog.in ${dir}/changelog @ONLY)
  add_custom_command(OUTPUT ${dir}/changelog.gz
    COMMAND ${QV_GZIP} -9n -c ${dir}/changelog > ${dir}/changelog.gz
    DEPENDS ${dir}/changelog VERBATIM)
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/copyright ${dir}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${QV_PACKAGE} COMPONENT ${comp})
  set(_docs ${_docs} ${dir}/changelog.gz PARENT_SCOPE)
endfunction()
qv_package_docs(remover quorvane-instance-remover)
qv_package_docs(branchtally quorvane-branchtally)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/branchtally.README.Debian
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/quorvane-branchtally RENAME README.Debian COMPONENT branchtally)
qv_package_docs(dev libquorvane-setup-dev)

add_custom_target(install-docs ALL DEPENDS ${_gz_pages} ${_docs})
