# Installs the manual pages with the examples named where this installation
# puts them: the pages in the source tree name the default prefix's directory.
set(examples "${CMAKE_INSTALL_PREFIX}/${ZEMBRA_DATADIR}/zembra/examples")
# As roff text, so that the page shows the path as it is: a backslash is an
# escape, a blank would end the argument of the macro the path is in and
# stretch when lines are filled, and a double quote would close it. Other
# bytes (a UTF-8 name) go as they are; man reads the page as UTF-8.
string(REPLACE "\\" "\\e" examples "${examples}")
string(REPLACE " " "\\ " examples "${examples}")
string(REPLACE "\"" "\\(dq" examples "${examples}")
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
