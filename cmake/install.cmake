# Where `cmake --install` puts the deliverables, Debian's way: programs in bin, shared
# libraries in the library directory under the file names the runtime loads (no versioned
# SONAME), the JNI libraries in its jni/ folder, the engine driver plug-ins in a folder of
# their own, the public headers under include. Installed files find the libraries they link
# relative to their own place ($ORIGIN), so a prefix can be moved as a whole.
include(GNUInstallDirs)
set(STACK_INSTALL_PLUGINDIR ${CMAKE_INSTALL_LIBDIR}/barcode-stack)
set(STACK_INSTALL_JNIDIR ${CMAKE_INSTALL_LIBDIR}/jni)
set(STACK_INSTALL_SERVICE_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/barcode-stack)

# The RUNPATH of a file installed in dir: the library directory, relative to the file.
function(stack_install_runpath dir out)
  file(RELATIVE_PATH rel /prefix/${dir} /prefix/${CMAKE_INSTALL_LIBDIR})
  string(REGEX REPLACE "/$" "" rel "${rel}")
  if(rel STREQUAL "")
    set(${out} "$ORIGIN" PARENT_SCOPE)
  else()
    set(${out} "$ORIGIN/${rel}" PARENT_SCOPE)
  endif()
endfunction()

# stack_install(DESTINATION dir TARGETS t...): installs built targets into dir with the
# RUNPATH that finds the library directory.
function(stack_install)
  cmake_parse_arguments(I "" "DESTINATION" "TARGETS" ${ARGN})
  stack_install_runpath(${I_DESTINATION} runpath)
  foreach(t IN LISTS I_TARGETS)
    set_target_properties(${t} PROPERTIES INSTALL_RPATH "${runpath}")
    install(TARGETS ${t} RUNTIME DESTINATION ${I_DESTINATION} LIBRARY DESTINATION ${I_DESTINATION})
  endforeach()
endfunction()

# The project's one version number, for the programs: stack_version.h.
configure_file(${CMAKE_CURRENT_LIST_DIR}/stack_version.h.in ${PROJECT_BINARY_DIR}/generated/stack_version.h @ONLY)
add_library(stack_version INTERFACE)
target_include_directories(stack_version INTERFACE ${PROJECT_BINARY_DIR}/generated)
