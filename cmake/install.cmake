# What `cmake --install` puts where, in the GNU install folders, in three
# components that are also the three Debian packages (debian/):
#   console  libvelmira.so (a JNI library: LIBDIR/jni, on Java's default
#            library path), velmira.jar and the reference console's jar
#            under share/java, the velmira-console and make-wallets commands
#   dorvat   dorvat under sbin, its systemd unit, /etc/default/dorvat
#   agent    libvelmira-agent.so under LIBDIR/velmira and the demo
#            application's jar under share/java
# and the man pages of each. The unit and the console's command find the
# installed files by the prefix given at install time.

# Relative to the prefix, unless absolute (Debian's /lib/systemd/system).
set(VELMIRA_SYSTEMD_UNIT_DIR "lib/systemd/system" CACHE STRING "Where the systemd unit of dorvat is installed")
set(velmira_man ${PROJECT_SOURCE_DIR}/docs/man)
set(velmira_javadir ${CMAKE_INSTALL_DATADIR}/java)

# console
install(TARGETS velmira LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/jni COMPONENT console)
# A jar under share/java is NAME-VERSION.jar with the link NAME.jar to it,
# the name other jars and class paths use.
function(velmira_install_jar name component)
  install(FILES ${CMAKE_BINARY_DIR}/${name}.jar DESTINATION ${velmira_javadir}
          RENAME ${name}-${PROJECT_VERSION}.jar COMPONENT ${component})
  install(CODE "
    set(dir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${velmira_javadir}\")
    file(CREATE_LINK ${name}-${PROJECT_VERSION}.jar \"\${dir}/${name}.jar\" SYMBOLIC)
    message(STATUS \"Installing: \${dir}/${name}.jar -> ${name}-${PROJECT_VERSION}.jar\")
  " COMPONENT ${component})
endfunction()
velmira_install_jar(velmira console)
velmira_install_jar(velmira-console console)
configure_file(${PROJECT_SOURCE_DIR}/cmake/velmira-console.in ${CMAKE_BINARY_DIR}/install/velmira-console @ONLY)
install(PROGRAMS ${CMAKE_BINARY_DIR}/install/velmira-console ${PROJECT_SOURCE_DIR}/tools/make-wallets
        DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT console)
install(FILES ${velmira_man}/velmira-console.1 ${velmira_man}/make-wallets.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT console)

# dorvat
install(TARGETS dorvat RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR} COMPONENT dorvat)
install(FILES ${velmira_man}/dorvat.8 DESTINATION ${CMAKE_INSTALL_MANDIR}/man8 COMPONENT dorvat)
install(FILES ${PROJECT_SOURCE_DIR}/dorvat/dorvat.default DESTINATION ${CMAKE_INSTALL_SYSCONFDIR}/default
        RENAME dorvat COMPONENT dorvat)
# The unit names the installed program and settings file, so it is written
# when the prefix is known: at install time.
set(unit_out ${CMAKE_BINARY_DIR}/install/dorvat.service)
install(CODE "
  set(prefix \"\${CMAKE_INSTALL_PREFIX}\")
  cmake_path(ABSOLUTE_PATH prefix NORMALIZE)
  set(DORVAT_SBINDIR \"${CMAKE_INSTALL_SBINDIR}\")
  cmake_path(ABSOLUTE_PATH DORVAT_SBINDIR BASE_DIRECTORY \"\${prefix}\" NORMALIZE)
  set(DORVAT_SYSCONFDIR \"${CMAKE_INSTALL_SYSCONFDIR}\")
  if(prefix STREQUAL \"/usr\" AND DORVAT_SYSCONFDIR STREQUAL \"etc\")
    set(DORVAT_SYSCONFDIR /etc)
  endif()
  cmake_path(ABSOLUTE_PATH DORVAT_SYSCONFDIR BASE_DIRECTORY \"\${prefix}\" NORMALIZE)
  configure_file(\"${PROJECT_SOURCE_DIR}/dorvat/dorvat.service.in\" \"${unit_out}\" @ONLY)
" COMPONENT dorvat)
install(FILES ${unit_out} DESTINATION ${VELMIRA_SYSTEMD_UNIT_DIR} COMPONENT dorvat)

# agent
if(TARGET velmira_agent)
  install(TARGETS velmira_agent LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/velmira COMPONENT agent)
  velmira_install_jar(velmira-agentdemo agent)
endif()
