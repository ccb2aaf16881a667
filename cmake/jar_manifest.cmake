# velmira_jar_manifest(<out-var> TITLE <title> [MAIN <class>] [CLASS_PATH <jars>]):
# writes a manifest for one jar of the tree into the build folder and sets
# <out-var> to its path. Every jar carries the project's version; a jar
# that runs with java -jar names its main class and the jars beside it.
function(velmira_jar_manifest out)
  cmake_parse_arguments(ARG "" "TITLE;MAIN;CLASS_PATH" "" ${ARGN})
  set(jar_title ${ARG_TITLE})
  set(jar_extra "")
  if(ARG_MAIN)
    string(APPEND jar_extra "Main-Class: ${ARG_MAIN}\n")
  endif()
  if(ARG_CLASS_PATH)
    string(APPEND jar_extra "Class-Path: ${ARG_CLASS_PATH}\n")
  endif()
  set(path ${CMAKE_BINARY_DIR}/manifests/${ARG_TITLE}.mf)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/manifest.mf.in ${path} @ONLY)
  set(${out} ${path} PARENT_SCOPE)
endfunction()
