# Installs the manual pages with the examples and the map's library named
# where this installation puts them: the pages in the source tree name the
# default prefix's directory, /usr/local/share/zembra/.
set(share "${CMAKE_INSTALL_PREFIX}/${ZEMBRA_DATADIR}/zembra")
# As roff text, so that the page shows the path as it is: a backslash is an
# escape, a blank would end the argument of the macro the path is in and
# stretch when lines are filled, and a double quote would close it. Other
# bytes (a UTF-8 name) go as they are; man reads the page as UTF-8.
string(REPLACE "\\" "\\e" share "${share}")
string(REPLACE " " "\\ " share "${share}")
string(REPLACE "\"" "\\(dq" share "${share}")
foreach(page zembra.1 zembra.n zembra-diff.1 zembra-gen.1 zembra-map.1)
  string(REGEX REPLACE "^.*\\." "" section "${page}")
  file(READ "${ZEMBRA_DOC_DIR}/${page}" text)
  string(REPLACE "/usr/local/share/zembra/" "${share}/" text "${text}")
  set(file "${CMAKE_INSTALL_PREFIX}/${ZEMBRA_MANDIR}/man${section}/${page}")
  message(STATUS "Installing: $ENV{DESTDIR}${file}")
  file(WRITE "$ENV{DESTDIR}${file}" "${text}")
  # Listed in install_manifest.txt beside what install() wrote.
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${file}")
endforeach()
