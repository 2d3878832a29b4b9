# Included by the first install rule, with ZV_DESTINATIONS (a file: one destination folder below
# the prefix a line) and ZV_RECORD. CMake resolves a relative prefix or DESTDIR against the current
# folder file by file; made absolute once here, every later rule and the configured files name
# the same place, and the uninstall (which runs in the build tree) finds it again.
cmake_policy(VERSION 3.25)
get_filename_component(CMAKE_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
set(stage "")
if(NOT "$ENV{DESTDIR}" STREQUAL "")
  get_filename_component(stage "$ENV{DESTDIR}" ABSOLUTE)
  set(ENV{DESTDIR} "${stage}")
endif()

# The record: the stage (the manifest names the files without it, as CMake's own entries do) and
# the folders this install is about to make (each destination and its parents that do not exist
# yet), keeping those an earlier install into the same stage made that are still there. The
# uninstall target removes them again once empty.
set(made)
if(EXISTS "${ZV_RECORD}")
  file(STRINGS "${ZV_RECORD}" recorded)
  if("stage=${stage}" IN_LIST recorded)
    foreach(line IN LISTS recorded)
      if(line MATCHES "^folder=(.+)$" AND IS_DIRECTORY "${CMAKE_MATCH_1}")
        list(APPEND made "${CMAKE_MATCH_1}")
      endif()
    endforeach()
  endif()
endif()
file(STRINGS "${ZV_DESTINATIONS}" destinations)
foreach(destination IN LISTS destinations)
  set(folder "${stage}${CMAKE_INSTALL_PREFIX}/${destination}")
  while(NOT EXISTS "${folder}")
    list(APPEND made "${folder}")
    get_filename_component(parent "${folder}" DIRECTORY)
    if(parent STREQUAL folder)
      break()
    endif()
    set(folder "${parent}")
  endwhile()
endforeach()
list(REMOVE_DUPLICATES made)
list(TRANSFORM made PREPEND "folder=")
list(JOIN made "\n" text)
file(WRITE "${ZV_RECORD}" "stage=${stage}\n${text}\n")
