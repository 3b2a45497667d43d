# Installs one of the Tcl programs (zembra-map, zembra-diff) with the
# installed package directory written in, and for the map its Tcl library's
# directory, so that it finds them without TCLLIBPATH. Run at install time,
# when the prefix is known, after install(CODE) has set ZEMBRA_LAUNCHER (the
# program in the source tree), ZEMBRA_LAUNCHER_STAGE, ZEMBRA_LAUNCHER_PKGDIR,
# ZEMBRA_LAUNCHER_LIBDIR (empty for a program without a library) and
# ZEMBRA_BINDIR. file(INSTALL) adds DESTDIR and lists the program in
# install_manifest.txt.
function(zembra_full_path out dir)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${dir}" PARENT_SCOPE)
  endif()
endfunction()
file(READ "${ZEMBRA_LAUNCHER}" text)
zembra_full_path(pkgdir "${ZEMBRA_LAUNCHER_PKGDIR}")
string(REPLACE "set installedPkgDir {}" "set installedPkgDir {${pkgdir}}" text "${text}")
if(NOT ZEMBRA_LAUNCHER_LIBDIR STREQUAL "")
  zembra_full_path(libdir "${ZEMBRA_LAUNCHER_LIBDIR}")
  string(REPLACE "set installedLibDir {}" "set installedLibDir {${libdir}}" text "${text}")
endif()
get_filename_component(name "${ZEMBRA_LAUNCHER}" NAME)
set(staged "${ZEMBRA_LAUNCHER_STAGE}/${name}")
file(WRITE "${staged}" "${text}")
file(INSTALL "${staged}" DESTINATION "${CMAKE_INSTALL_PREFIX}/${ZEMBRA_BINDIR}"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
