# Installs the manual pages with the examples named where this installation
# puts them: the pages in the source tree name the default prefix's directory.
set(examples "${CMAKE_INSTALL_PREFIX}/${ZEMBRA_DATADIR}/zembra/examples")
foreach(page zembra.1 zembra.n zembra-diff.1)
  string(REGEX REPLACE "^.*\\." "" section "${page}")
  file(READ "${ZEMBRA_DOC_DIR}/${page}" text)
  string(REPLACE "/usr/local/share/zembra/examples" "${examples}" text "${text}")
  set(file "${CMAKE_INSTALL_PREFIX}/${ZEMBRA_MANDIR}/man${section}/${page}")
  message(STATUS "Installing: $ENV{DESTDIR}${file}")
  file(WRITE "$ENV{DESTDIR}${file}" "${text}")
  # Listed in install_manifest.txt beside what install() wrote.
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${file}")
endforeach()
