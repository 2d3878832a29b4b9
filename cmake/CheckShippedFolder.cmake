# cmake -DFOLDER=<bin> -P CheckShippedFolder.cmake: fails when the folder holds a file that does
# not ship (test doubles, tests, helpers, benchmarks, fuzzers) or a producer that is not ours.
file(GLOB entries RELATIVE ${FOLDER} ${FOLDER}/*)
set(strays "")
foreach(entry IN LISTS entries)
  string(TOLOWER "${entry}" name)
  if(name MATCHES "fake|test|helper|bench|fuzz" OR (name MATCHES "\\.cti$" AND NOT entry MATCHES "^Zv"))
    list(APPEND strays ${entry})
  endif()
endforeach()
if(strays)
  message(FATAL_ERROR "${FOLDER} holds files that do not ship: ${strays}")
endif()
