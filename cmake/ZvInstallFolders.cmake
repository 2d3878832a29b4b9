# Included by the first install rule, with ZV_DESTINATIONS (a file: one destination folder below
# the prefix a line) and ZV_RECORD: adds to the record the folders this install is about to make
# (each destination and its parents up to the prefix that do not exist yet), keeping those of
# earlier installs that are still there. The uninstall target removes them again once empty.
set(made)
if(EXISTS "${ZV_RECORD}")
  file(STRINGS "${ZV_RECORD}" recorded)
  foreach(folder IN LISTS recorded)
    if(IS_DIRECTORY "${folder}")
      list(APPEND made "${folder}")
    endif()
  endforeach()
endif()
file(STRINGS "${ZV_DESTINATIONS}" destinations)
foreach(destination IN LISTS destinations)
  set(folder "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${destination}")
  while(NOT EXISTS "${folder}")
    list(APPEND made "${folder}")
    get_filename_component(folder "${folder}" DIRECTORY)
  endwhile()
endforeach()
list(REMOVE_DUPLICATES made)
list(JOIN made "\n" text)
file(WRITE "${ZV_RECORD}" "${text}\n")
