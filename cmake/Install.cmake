# Install rules: the programs, their manual pages, the sample door files and
# the sample set-ups, in the usual places (GNUInstallDirs), by component:
#   runtime  pudbrawl, pbmaint, pbbull, pudbrawl-setup, pudbrawl-node
#   man      the manual pages (section 6, games)
#   samples  PUDBRAWL.CFG, ITEM.DAT, DEFENSE.DAT and the display files
#   setups   socat, inetd, systemd, SSH, serial, logrotate and BBS package
#            set-ups; this README and the LICENSE
# `cmake --install build --prefix /usr/local` (DESTDIR works as usual);
# `cmake --install build --component man` installs one part.
include(GNUInstallDirs)

set(PUDBRAWL_DATA_DIR ${CMAKE_INSTALL_DATADIR}/pudbrawl)
set(PUDBRAWL_VERSION 4.3)
# What the sample set-ups name besides installed paths: the door directory
# and the unprivileged user the door runs as.
set(PUDBRAWL_DOOR_DIR /srv/bbs/pudbrawl CACHE STRING
    "The door directory the sample set-ups name")
set(PUDBRAWL_USER bbs CACHE STRING
    "The unprivileged user the sample set-ups run the door as")

install(TARGETS pudbrawl pbmaint pbbull pudbrawl-node
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)

# The helper scripts find the sample files relative to themselves, so an
# installed tree can be moved (DESTDIR, a relocated prefix).
file(RELATIVE_PATH PUDBRAWL_BIN_TO_DATA ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_FULL_DATADIR}/pudbrawl)
configure_file(${PROJECT_SOURCE_DIR}/setups/pudbrawl-setup.in
               ${PROJECT_BINARY_DIR}/install/pudbrawl-setup @ONLY)
install(PROGRAMS ${PROJECT_BINARY_DIR}/install/pudbrawl-setup
        DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)

file(GLOB PUDBRAWL_MAN_PAGES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/man/*.6)
if(PUDBRAWL_MAN_PAGES)
  install(FILES ${PUDBRAWL_MAN_PAGES}
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man6 COMPONENT man)
endif()

install(FILES ${PROJECT_SOURCE_DIR}/samples/PUDBRAWL.CFG
              ${PROJECT_SOURCE_DIR}/demo/ITEM.DAT
              ${PROJECT_SOURCE_DIR}/demo/DEFENSE.DAT
              ${PROJECT_SOURCE_DIR}/samples/sponsor.dat
              ${PROJECT_SOURCE_DIR}/samples/sbull.bbs
              ${PROJECT_SOURCE_DIR}/samples/sbull.scr
              ${PROJECT_SOURCE_DIR}/samples/baduser.bbs
              ${PROJECT_SOURCE_DIR}/samples/cop.ans
        DESTINATION ${PUDBRAWL_DATA_DIR}/sample COMPONENT samples)

# The scripts keep their execute bit from the repository. The templates
# (*.in) are filled in with the installed paths when installed.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/setups/
        DESTINATION ${PUDBRAWL_DATA_DIR}/setups COMPONENT setups
        USE_SOURCE_PERMISSIONS
        PATTERN "*.in" EXCLUDE)
file(GLOB_RECURSE PUDBRAWL_SETUP_TEMPLATES CONFIGURE_DEPENDS
     RELATIVE ${PROJECT_SOURCE_DIR}/setups ${PROJECT_SOURCE_DIR}/setups/*/*.in)
install(CODE "
  set(PUDBRAWL_SOURCE_SETUPS \"${PROJECT_SOURCE_DIR}/setups\")
  set(PUDBRAWL_WORK_DIR \"${PROJECT_BINARY_DIR}/install/setups\")
  set(PUDBRAWL_REL_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  set(PUDBRAWL_REL_SETUPS \"${PUDBRAWL_DATA_DIR}/setups\")
  set(PUDBRAWL_DOOR_DIR \"${PUDBRAWL_DOOR_DIR}\")
  set(PUDBRAWL_USER \"${PUDBRAWL_USER}\")
  set(PUDBRAWL_TEMPLATES \"${PUDBRAWL_SETUP_TEMPLATES}\")
  include(\"${PROJECT_SOURCE_DIR}/cmake/InstallSetups.cmake\")
" COMPONENT setups)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT setups)
