# cmake -DFROM=<frontend/web> -DTO=<folder in the build tree> -P stage_web.cmake
# Mirrors what the page is built from into the build tree, so the checkout is only ever read (it
# may be read-only). The copies get writable permissions of their own; a file gone from the
# checkout goes from the copy too. static/fonts is written by the page build itself.
cmake_minimum_required(VERSION 3.25)
if(NOT FROM OR NOT TO)
  message(FATAL_ERROR "stage_web.cmake needs -DFROM=<frontend/web> -DTO=<folder>")
endif()

set(trees src static scripts)
foreach(tree ${trees})
  file(GLOB_RECURSE staged LIST_DIRECTORIES false RELATIVE ${TO} ${TO}/${tree}/*)
  foreach(rel ${staged})
    if(NOT rel MATCHES "^static/fonts/" AND NOT EXISTS ${FROM}/${rel})
      file(REMOVE ${TO}/${rel})
    endif()
  endforeach()
endforeach()

# package.json, the lock file and the tool configurations.
file(GLOB top LIST_DIRECTORIES false ${FROM}/*.json ${FROM}/*.js ${FROM}/*.ts)
list(TRANSFORM trees PREPEND ${FROM}/ OUTPUT_VARIABLE tree_paths)
# Unchanged files keep their copy (file(COPY) matches them by time), so this is cheap.
file(COPY ${top} ${tree_paths} DESTINATION ${TO}
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
  DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE
  REGEX "/static/fonts$" EXCLUDE)
