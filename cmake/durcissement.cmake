# The compiler and linker flags Debian builds its own packages with (dpkg-buildflags, every hardening feature on),
# for the whole build: the executable the package ships and the one the tests run are compiled alike. Two builds of
# the same sources from two different folders give the same bytes: no folder of ours is written into an object.
include(CheckCXXCompilerFlag)

# The sanitizer build keeps its own flags: it is unoptimised (_FORTIFY_SOURCE needs the optimiser), never packaged,
# its instrumentation already checks what the hardening guards, and its reports name the files where they are.
if(QEL_SANITIZE)
  return()
endif()

# Source and build folders out of every path the compiler writes (__FILE__, std::source_location, the debug
# information's file names and compilation folder): the sources become ".", as in Debian's own builds, and a build
# folder, wherever it is, "build". The later option wins where both match (a build folder inside the sources).
set(QEL_CORRESPONDANCES_CHEMINS -ffile-prefix-map=${CMAKE_SOURCE_DIR}=. -ffile-prefix-map=${CMAKE_BINARY_DIR}=build)
add_compile_options(${QEL_CORRESPONDANCES_CHEMINS})

find_program(QEL_DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)
function(qel_drapeaux_debian variable sortie)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                          ${QEL_DPKG_BUILDFLAGS} --get ${variable}
                  OUTPUT_VARIABLE drapeaux OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(drapeaux UNIX_COMMAND "${drapeaux}")
  # The optimisation and the debug information are the build type's; the folder's mapping is the one above, for
  # both folders (dpkg-buildflags maps only the folder it is run from).
  list(FILTER drapeaux EXCLUDE REGEX "^(-g.*|-O.*|-ffile-prefix-map=.*|-fdebug-prefix-map=.*)$")
  set(${sortie} ${drapeaux} PARENT_SCOPE)
endfunction()
qel_drapeaux_debian(CPPFLAGS QEL_CPPFLAGS)
qel_drapeaux_debian(CXXFLAGS QEL_CXXFLAGS)
qel_drapeaux_debian(LDFLAGS QEL_LDFLAGS)
# _FORTIFY_SOURCE only where the optimiser runs: glibc warns of it at -O0, and checks nothing there.
set(QEL_OPTIMISE $<CONFIG:Release,RelWithDebInfo,MinSizeRel>)
foreach(d IN LISTS QEL_CPPFLAGS)
  if(d MATCHES "^-D_FORTIFY_SOURCE=")
    add_compile_options($<${QEL_OPTIMISE}:${d}>)
  else()
    add_compile_options(${d})
  endif()
endforeach()
add_compile_options(${QEL_CXXFLAGS})
add_link_options(${QEL_LDFLAGS})

# What hardening=+all gives in later releases of dpkg and g++ 12 already has: stack clash protection and the
# processor's control-flow protection (CET).
foreach(d -fstack-clash-protection -fcf-protection=full)
  string(MAKE_C_IDENTIFIER "QEL_ACCEPTE${d}" accepte)
  check_cxx_compiler_flag(${d} ${accepte})
  if(${accepte})
    add_compile_options(${d})
  endif()
endforeach()

# Position-independent executables (Debian's g++ does so by default, which is why dpkg-buildflags says nothing of
# it), said rather than left to the compiler's default.
add_compile_options(-fPIE)
add_link_options(-pie)
