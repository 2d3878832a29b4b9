# cmake --install <build> --prefix <P>: the shipped folder becomes <P>/lib/zorvin (the programs,
# the producers a GENICAM_GENTL64_PATH entry names, the modules and resources they find beside
# themselves), with the header in <P>/include/zorvin, a pkg-config file and a CMake package for
# programs built against the library, launchers in <P>/bin, a profile.d script and desktop entries.
# `cmake --build <build> --target uninstall` removes what the last install put down again, from
# its stage when it was staged (DESTDIR).
set(ZV_INSTALL_SUITE lib/zorvin)
set(ZV_INSTALL_TEMPLATES ${CMAKE_CURRENT_LIST_DIR}/install)
set(ZV_INSTALL_DESTINATIONS ${CMAKE_BINARY_DIR}/install/destinations.txt)
set(ZV_INSTALL_RECORD ${CMAKE_BINARY_DIR}/install_record.txt)

# Before anything is installed: the prefix and stage made absolute, and which folders this install
# makes (ZvInstallFolders.cmake).
install(CODE "
  set(ZV_DESTINATIONS \"${ZV_INSTALL_DESTINATIONS}\")
  set(ZV_RECORD \"${ZV_INSTALL_RECORD}\")
  include(\"${CMAKE_CURRENT_LIST_DIR}/ZvInstallFolders.cmake\")
")

# zv_install_destination(<folder below the prefix>): a folder the install rules put files in.
function(zv_install_destination folder)
  string(REGEX REPLACE "/+$" "" folder "${folder}")
  set_property(GLOBAL APPEND PROPERTY ZV_INSTALL_DESTINATION_LIST ${folder})
endfunction()

# zv_install_shipped(<source folder>): every program and module whose output lands in the shipped
# folder goes to the same place below the suite's folder. Walks the folders below too.
function(zv_install_shipped folder)
  get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      get_target_property(out ${target} RUNTIME_OUTPUT_DIRECTORY)
    elseif(type MATCHES "^(SHARED_LIBRARY|MODULE_LIBRARY)$")
      get_target_property(out ${target} LIBRARY_OUTPUT_DIRECTORY)
    else()
      continue()
    endif()
    file(RELATIVE_PATH place ${ZV_SHIPPED_DIR} ${out})
    if(place MATCHES "^\\.\\.")
      continue()
    endif()
    set(destination ${ZV_INSTALL_SUITE}/${place})
    zv_install_destination(${destination})
    install(TARGETS ${target} RUNTIME DESTINATION ${destination} LIBRARY DESTINATION ${destination})
    # Built with the run path it ships with: the build tree's would be padded with an empty
    # entry (the current folder) for the install to rewrite in place.
    set_target_properties(${target} PROPERTIES BUILD_WITH_INSTALL_RPATH ON)
  endforeach()
  get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
  foreach(subfolder IN LISTS subfolders)
    zv_install_shipped(${subfolder})
  endforeach()
endfunction()

# Files whose text names the prefix are made at install time, for the prefix given then; they
# join the install manifest as the other files do, without the stage.
function(zv_install_configured template destination)
  get_filename_component(folder ${destination} DIRECTORY)
  zv_install_destination(${folder})
  install(CODE "
    set(ZV_SHIPPED_DIR \"\${CMAKE_INSTALL_PREFIX}/${ZV_INSTALL_SUITE}\")
    set(ZV_SUITE_DIR \"\${ZV_SHIPPED_DIR}\")
    set(PROJECT_VERSION \"${PROJECT_VERSION}\")
    set(zv_target \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}\")
    message(STATUS \"Installing: \${zv_target}\")
    configure_file(\"${template}\" \"\${zv_target}\" @ONLY)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${CMAKE_INSTALL_PREFIX}/${destination}\")
  ")
endfunction()

function(zv_install_launcher program)
  set(PROGRAM ${program})
  configure_file(${ZV_INSTALL_TEMPLATES}/launcher.sh.in ${CMAKE_BINARY_DIR}/install/${program} @ONLY)
  install(PROGRAMS ${CMAKE_BINARY_DIR}/install/${program} DESTINATION bin)
  zv_install_destination(bin)
endfunction()

zv_install_shipped(${CMAKE_SOURCE_DIR})
install(FILES ${ZV_SHIPPED_DIR}/resource/translation/translation.xml
        DESTINATION ${ZV_INSTALL_SUITE}/resource/translation OPTIONAL)
zv_install_destination(${ZV_INSTALL_SUITE}/resource/translation)
zv_install_configured(${CMAKE_CURRENT_LIST_DIR}/zorvin-env.sh.in ${ZV_INSTALL_SUITE}/zorvin-env.sh)
zv_install_configured(${ZV_INSTALL_TEMPLATES}/profile.sh.in etc/profile.d/zorvin.sh)

if(TARGET ZvIAPI)
  install(FILES ${CMAKE_SOURCE_DIR}/capi/ZvIAPI.h DESTINATION include/zorvin)
  configure_file(${ZV_INSTALL_TEMPLATES}/ZvIAPI.pc.in ${CMAKE_BINARY_DIR}/install/ZvIAPI.pc @ONLY)
  configure_file(${ZV_INSTALL_TEMPLATES}/ZvIAPIConfigVersion.cmake.in
                 ${CMAKE_BINARY_DIR}/install/ZvIAPIConfigVersion.cmake @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/install/ZvIAPI.pc DESTINATION lib/pkgconfig)
  install(FILES ${ZV_INSTALL_TEMPLATES}/ZvIAPIConfig.cmake
                ${CMAKE_BINARY_DIR}/install/ZvIAPIConfigVersion.cmake
          DESTINATION lib/cmake/ZvIAPI)
  zv_install_destination(include/zorvin)
  zv_install_destination(lib/pkgconfig)
  zv_install_destination(lib/cmake/ZvIAPI)
endif()
foreach(program ZorvinView ZvGigeIPConfig ZvDriverInstall)
  if(TARGET ${program})
    zv_install_launcher(${program})
  endif()
endforeach()
foreach(program ZorvinView ZvGigeIPConfig)
  if(TARGET ${program})
    zv_install_configured(${ZV_INSTALL_TEMPLATES}/${program}.desktop.in
                          share/applications/${program}.desktop)
  endif()
endforeach()
if(TARGET ZorvinView)
  install(FILES ${CMAKE_SOURCE_DIR}/viewer/images/DefaultLogo.png
          DESTINATION share/pixmaps RENAME zorvin.png)
  zv_install_destination(share/pixmaps)
endif()

# The README (the udev rule the driver installer points at) and the user guides it links to.
set(ZV_INSTALL_DOCS share/doc/zorvin)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${ZV_INSTALL_DOCS})
install(FILES ${CMAKE_SOURCE_DIR}/docs/ZorvinView.md ${CMAKE_SOURCE_DIR}/docs/ZvGigeIPConfig.md
        DESTINATION ${ZV_INSTALL_DOCS}/docs)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/images/ DESTINATION ${ZV_INSTALL_DOCS}/docs/images)
zv_install_destination(${ZV_INSTALL_DOCS}/docs/images)

get_property(destinations GLOBAL PROPERTY ZV_INSTALL_DESTINATION_LIST)
list(REMOVE_DUPLICATES destinations)
list(JOIN destinations "\n" destinations)
file(CONFIGURE OUTPUT ${ZV_INSTALL_DESTINATIONS} CONTENT "${destinations}\n")

add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DMANIFEST=${CMAKE_BINARY_DIR}/install_manifest.txt -DRECORD=${ZV_INSTALL_RECORD}
          -P ${CMAKE_CURRENT_LIST_DIR}/ZvUninstall.cmake
  COMMENT "Removing the files of the last install and the folders it made"
  VERBATIM)
