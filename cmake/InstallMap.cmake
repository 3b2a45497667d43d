# Installs zembra-map with the installed package directory and the map's Tcl
# library written in, so that it finds both without TCLLIBPATH. Run at install
# time, when the prefix is known; file(INSTALL) adds DESTDIR and lists the
# program in install_manifest.txt.
foreach(var ZEMBRA_MAP_PKGDIR ZEMBRA_DATADIR)
  if(IS_ABSOLUTE "${${var}}")
    set(${var}_FULL "${${var}}")
  else()
    set(${var}_FULL "${CMAKE_INSTALL_PREFIX}/${${var}}")
  endif()
endforeach()
file(READ "${ZEMBRA_MAP_LAUNCHER}" text)
string(REPLACE "set installedPkgDir {}" "set installedPkgDir {${ZEMBRA_MAP_PKGDIR_FULL}}" text "${text}")
string(REPLACE "set installedLibDir {}" "set installedLibDir {${ZEMBRA_DATADIR_FULL}/zembra/apps/map}" text "${text}")
set(staged "${ZEMBRA_MAP_STAGE}/zembra-map")
file(WRITE "${staged}" "${text}")
file(INSTALL "${staged}" DESTINATION "${CMAKE_INSTALL_PREFIX}/${ZEMBRA_BINDIR}"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
