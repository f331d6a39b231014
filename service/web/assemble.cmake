# Assembles the web root that the service serves: the three pages copied and pelwark-eq.js joined
# from its parts (script/parts.cmake) in their order. The build runs it into the web directory
# beside the programs; by hand, without a build:
#   cmake -DWEB_ROOT=<directory> -P service/web/assemble.cmake
# Files that did not change are left as they are.
cmake_minimum_required(VERSION 3.20)
if(NOT WEB_ROOT)
  message(FATAL_ERROR "usage: cmake -DWEB_ROOT=<directory> -P ${CMAKE_CURRENT_LIST_FILE}")
endif()
set(source ${CMAKE_CURRENT_LIST_DIR})
include(${source}/script/parts.cmake)

# A part left out of the list would be left out of the script without a word.
file(GLOB present RELATIVE ${source}/script ${source}/script/*.js)
foreach(part ${present})
  if(NOT part IN_LIST PELWARK_WEB_SCRIPT_PARTS)
    message(FATAL_ERROR "service/web/script/${part} is not in service/web/script/parts.cmake")
  endif()
endforeach()
set(parts)
foreach(part ${PELWARK_WEB_SCRIPT_PARTS})
  if(NOT EXISTS ${source}/script/${part})
    message(FATAL_ERROR "service/web/script/parts.cmake lists ${part}, which is not there")
  endif()
  list(APPEND parts ${source}/script/${part})
endforeach()

file(MAKE_DIRECTORY ${WEB_ROOT})
foreach(page index.html advanced.html help.html)
  execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different ${source}/${page} ${WEB_ROOT}/${page}
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "could not copy ${page} into ${WEB_ROOT}")
  endif()
endforeach()

# Joined into a file of its own first, so that a failed join leaves the last script in place.
set(joined ${WEB_ROOT}/pelwark-eq.js.joining)
execute_process(COMMAND ${CMAKE_COMMAND} -E cat ${parts} OUTPUT_FILE ${joined} RESULT_VARIABLE failed)
if(failed)
  file(REMOVE ${joined})
  message(FATAL_ERROR "could not join the script's parts into ${joined}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different ${joined} ${WEB_ROOT}/pelwark-eq.js
                RESULT_VARIABLE failed)
file(REMOVE ${joined})
if(failed)
  message(FATAL_ERROR "could not write ${WEB_ROOT}/pelwark-eq.js")
endif()
