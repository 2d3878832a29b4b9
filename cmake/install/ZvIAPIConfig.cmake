# find_package(ZvIAPI) gives the imported target Zorvin::ZvIAPI of the prefix this file lies in.
get_filename_component(_zv_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
if(NOT TARGET Zorvin::ZvIAPI)
  add_library(Zorvin::ZvIAPI SHARED IMPORTED)
  set_target_properties(Zorvin::ZvIAPI PROPERTIES
    IMPORTED_LOCATION "${_zv_prefix}/lib/zorvin/libZvIAPI.so"
    IMPORTED_SONAME "libZvIAPI.so"
    INTERFACE_INCLUDE_DIRECTORIES "${_zv_prefix}/include/zorvin"
    # The producers are loaded at run time from the suite's folder, beside the library.
    INTERFACE_LINK_OPTIONS "-Wl,-rpath,${_zv_prefix}/lib/zorvin")
endif()
set(ZvIAPI_SUITE_DIR "${_zv_prefix}/lib/zorvin")
unset(_zv_prefix)
