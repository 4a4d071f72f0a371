# Writes OUTPUT with the release and, in a git checkout, the commit:
#   #define Q2_VERSION_TEXT "1.0.0 (git 26161f8)"
# Run at every build, so that a new commit shows without configuring again; the file is rewritten
# only when its text changes. A tree without git (a release tarball) gets the release alone.
set(text "${VERSION}")
find_package(Git QUIET)
if(GIT_FOUND AND EXISTS "${SOURCE_DIR}/.git")
  execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" rev-parse --short=7 HEAD
                  OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE failed ERROR_QUIET)
  if(NOT failed AND commit)
    set(text "${VERSION} (git ${commit})")
  endif()
endif()
set(content "#define Q2_VERSION_TEXT \"${text}\"\n")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL content)
  file(WRITE "${OUTPUT}" "${content}")
endif()
