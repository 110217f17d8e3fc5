# cmake -DSTAGE=<staged page> -DNPM=<npm> [-DCACHE=<folder>] -P build_page.cmake
# Builds the staged page into <STAGE>/build. With a cache folder, a page built before from the
# same sources, lock file and Node is copied from there instead (the player's build and the test
# build of one checkout build the same page; on 2 cores a build is most of a minute), and a page
# built here is left there for the next tree. The cache keeps the three newest pages.
cmake_minimum_required(VERSION 3.25)
if(NOT STAGE OR NOT NPM)
  message(FATAL_ERROR "build_page.cmake needs -DSTAGE=<folder> -DNPM=<npm>")
endif()

function(build_page)
  execute_process(COMMAND ${NPM} run build WORKING_DIRECTORY ${STAGE} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "the page build failed (${failed})")
  endif()
endfunction()

if(NOT CACHE)
  build_page()
  return()
endif()

# The key: every staged input by name and content (the fonts are copied from the packages by the
# build itself, so the lock file stands for them), and the Node that builds them.
file(GLOB_RECURSE inputs LIST_DIRECTORIES false RELATIVE ${STAGE}
  ${STAGE}/src/* ${STAGE}/static/* ${STAGE}/scripts/*)
list(FILTER inputs EXCLUDE REGEX "^static/fonts/")
file(GLOB top LIST_DIRECTORIES false RELATIVE ${STAGE} ${STAGE}/*.json ${STAGE}/*.js ${STAGE}/*.ts)
list(APPEND inputs ${top})
list(SORT inputs)
execute_process(COMMAND node --version OUTPUT_VARIABLE node_version OUTPUT_STRIP_TRAILING_WHITESPACE)
set(manifest "node ${node_version}\n")
foreach(rel ${inputs})
  file(SHA256 ${STAGE}/${rel} sum)
  string(APPEND manifest "${sum} ${rel}\n")
endforeach()
string(SHA256 key "${manifest}")
set(entry ${CACHE}/page-${key})

if(EXISTS ${entry}/index.html)
  file(REMOVE_RECURSE ${STAGE}/build)
  file(COPY ${entry}/ DESTINATION ${STAGE}/build)
  file(TOUCH_NOCREATE ${entry}/index.html)
  message(STATUS "the page is unchanged since it was built for another tree; copied from ${entry}")
  return()
endif()

build_page()
# A copy under a name of its own, renamed into place whole: another tree building the same page
# at once never sees half of it.
string(RANDOM LENGTH 12 suffix)
set(staging ${CACHE}/.tmp-${key}-${suffix})
file(MAKE_DIRECTORY ${CACHE})
file(COPY ${STAGE}/build/ DESTINATION ${staging})
file(RENAME ${staging} ${entry} RESULT renamed)
if(NOT renamed STREQUAL "0")
  file(REMOVE_RECURSE ${staging})
endif()

file(GLOB pages LIST_DIRECTORIES true ${CACHE}/page-*)
list(LENGTH pages count)
if(count GREATER 3)
  set(dated "")
  foreach(page ${pages})
    file(TIMESTAMP ${page}/index.html stamp "%Y%m%d%H%M%S")
    list(APPEND dated "${stamp}|${page}")
  endforeach()
  list(SORT dated ORDER DESCENDING)
  list(SUBLIST dated 3 -1 old)
  foreach(item ${old})
    string(REGEX REPLACE "^[0-9]+\\|" "" page "${item}")
    file(REMOVE_RECURSE ${page})
  endforeach()
endif()
