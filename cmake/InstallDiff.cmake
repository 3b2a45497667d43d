# Installs zembra-diff with the installed package directory written in, so
# that it finds the package without TCLLIBPATH, as zembra-map does
# (cmake/InstallMap.cmake). file(INSTALL) adds DESTDIR and lists the program
# in install_manifest.txt.
if(IS_ABSOLUTE "${ZEMBRA_DIFF_PKGDIR}")
  set(pkgdir "${ZEMBRA_DIFF_PKGDIR}")
else()
  set(pkgdir "${CMAKE_INSTALL_PREFIX}/${ZEMBRA_DIFF_PKGDIR}")
endif()
file(READ "${ZEMBRA_DIFF_PROGRAM}" text)
string(REPLACE "set installedPkgDir {}" "set installedPkgDir {${pkgdir}}" text "${text}")
set(staged "${ZEMBRA_DIFF_STAGE}/zembra-diff")
file(WRITE "${staged}" "${text}")
file(INSTALL "${staged}" DESTINATION "${CMAKE_INSTALL_PREFIX}/${ZEMBRA_BINDIR}"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
