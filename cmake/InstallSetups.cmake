# Run by `cmake --install`: fills the sample set-ups that name installed
# paths (systemd units, the inetd line, the SSH files, the logrotate file)
# in from the prefix they are being installed under, then installs them.
# The prefix is known only now: `--prefix` may differ from the configured
# one. DESTDIR is left out of the paths (it is where a package is staged,
# not where it runs).
#
# Set by the install rule: PUDBRAWL_SOURCE_SETUPS, PUDBRAWL_WORK_DIR,
# PUDBRAWL_REL_BINDIR, PUDBRAWL_REL_SETUPS, PUDBRAWL_DOOR_DIR, PUDBRAWL_USER,
# PUDBRAWL_TEMPLATES.
foreach(rel IN ITEMS BINDIR SETUPS)
  if(IS_ABSOLUTE "${PUDBRAWL_REL_${rel}}")
    set(PUDBRAWL_${rel}_DIR "${PUDBRAWL_REL_${rel}}")
  else()
    set(PUDBRAWL_${rel}_DIR "${CMAKE_INSTALL_PREFIX}/${PUDBRAWL_REL_${rel}}")
  endif()
endforeach()
set(PUDBRAWL_BINDIR "${PUDBRAWL_BINDIR_DIR}")

# A work directory of this run's own: two installs at once (to different
# prefixes) never fill in one file.
string(RANDOM LENGTH 16 run)
set(work "${PUDBRAWL_WORK_DIR}/${run}")
foreach(template IN LISTS PUDBRAWL_TEMPLATES)
  string(REGEX REPLACE "\\.in$" "" target "${template}")
  get_filename_component(subdir "${target}" DIRECTORY)
  configure_file("${PUDBRAWL_SOURCE_SETUPS}/${template}" "${work}/${target}" @ONLY)
  file(INSTALL "${work}/${target}"
       DESTINATION "${PUDBRAWL_SETUPS_DIR}/${subdir}"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endforeach()
file(REMOVE_RECURSE "${work}")
