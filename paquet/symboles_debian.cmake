# Run by CPack once the packages are made (CPACK_POST_BUILD_SCRIPTS): CPack lists the debug symbols in their
# package's checksums under the absolute path of its staging folder, which names the build folder and no file the
# package installs. As Debian makes its own (dh_strip, dh_md5sums): the checksums name the installed paths, the
# symbols' files are read-only data, the documentation folder is a link to the program's; the package is made again
# with dpkg-deb from its own tree, dated from SOURCE_DATE_EPOCH like the rest.
foreach(fichier IN LISTS CPACK_PACKAGE_FILES)
  if(NOT fichier MATCHES "\\.ddeb$")
    continue()
  endif()
  set(arbre "${fichier}.arbre")
  file(REMOVE_RECURSE "${arbre}")
  execute_process(COMMAND dpkg-deb --raw-extract "${fichier}" "${arbre}" COMMAND_ERROR_IS_FATAL ANY)

  file(STRINGS "${arbre}/DEBIAN/md5sums" lignes)
  set(sommes "")
  foreach(ligne IN LISTS lignes)
    if(NOT ligne MATCHES "^([0-9a-f]+)  (.*/)?(usr/lib/debug/.+)$")
      message(FATAL_ERROR "${fichier} : ligne inattendue dans md5sums : ${ligne}")
    endif()
    string(APPEND sommes "${CMAKE_MATCH_1}  ${CMAKE_MATCH_3}\n")
  endforeach()
  file(WRITE "${arbre}/DEBIAN/md5sums" "${sommes}")
  # Its documentation is the program's, whose exact version it depends on: a link, as dh_strip makes it.
  file(STRINGS "${arbre}/DEBIAN/control" paquet REGEX "^Package: ")
  string(REGEX REPLACE "^Package: (.+)-dbgsym$" "\\1" programme "${paquet}")
  file(MAKE_DIRECTORY "${arbre}/usr/share/doc")
  file(CREATE_LINK "${programme}" "${arbre}/usr/share/doc/${programme}-dbgsym" SYMBOLIC)
  file(GLOB_RECURSE symboles LIST_DIRECTORIES false "${arbre}/usr/lib/debug/*.debug")
  if(symboles)
    file(CHMOD ${symboles} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()

  set(compression "${CPACK_DEBIAN_COMPRESSION_TYPE}")
  if(NOT compression MATCHES "^(gzip|xz|zstd|none)$")
    set(compression xz)
  endif()
  execute_process(COMMAND dpkg-deb --root-owner-group -Z${compression} --build "${arbre}" "${fichier}"
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${arbre}")
endforeach()
