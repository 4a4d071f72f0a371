# The page, its script and the module, in one folder that any static file server can serve.
set(Q2_WEB_SITE ${CMAKE_BINARY_DIR}/site CACHE PATH "Where the browser build's page goes")
set(Q2_WEB_PAGE_DIR ${CMAKE_CURRENT_LIST_DIR})
set(Q2_WEB_EXPORTS _main _malloc _free _q2webKeyText _q2webKey _q2webAudioStart _q2webAudioRender)
string(REPLACE ";" "," Q2_WEB_EXPORTS "${Q2_WEB_EXPORTS}")

set_target_properties(quorv2_web PROPERTIES
  OUTPUT_NAME quorv2
  SUFFIX .js
  RUNTIME_OUTPUT_DIRECTORY ${Q2_WEB_SITE})
target_link_options(quorv2_web PRIVATE
  -sENVIRONMENT=web
  -sASYNCIFY
  -sASYNCIFY_STACK_SIZE=65536
  -sALLOW_MEMORY_GROWTH=1
  -sFORCE_FILESYSTEM=1
  -sEXPORTED_FUNCTIONS=${Q2_WEB_EXPORTS}
  -sEXPORTED_RUNTIME_METHODS=FS,stringToUTF8,lengthBytesUTF8)

include(${CMAKE_CURRENT_LIST_DIR}/page_scripts.cmake)
set(Q2_WEB_PAGE_FILES index.html ${Q2_PAGE_SCRIPTS} page.css manifest.webmanifest icon-192.png
    icon-512.png)
set(Q2_WEB_SITE_FILES)
foreach(file ${Q2_WEB_PAGE_FILES})
  add_custom_command(OUTPUT ${Q2_WEB_SITE}/${file}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${Q2_WEB_PAGE_DIR}/${file} ${Q2_WEB_SITE}/${file}
    DEPENDS ${Q2_WEB_PAGE_DIR}/${file})
  list(APPEND Q2_WEB_SITE_FILES ${Q2_WEB_SITE}/${file})
endforeach()
add_custom_command(OUTPUT ${Q2_WEB_SITE}/icon.png
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${Q2_SOURCE_DIR}/../data/quorv2.png
          ${Q2_WEB_SITE}/icon.png
  DEPENDS ${Q2_SOURCE_DIR}/../data/quorv2.png)
# The notices the page links to, for the game and for what is built into it.
add_custom_command(OUTPUT ${Q2_WEB_SITE}/NOTICES.txt
  COMMAND ${CMAKE_COMMAND} -DCOPYRIGHT=${Q2_SOURCE_DIR}/../data/copyright
          -DRUNTIME=${Q2_WEB_PAGE_DIR}/runtime_notices.txt -DOUT=${Q2_WEB_SITE}/NOTICES.txt
          -P ${Q2_WEB_PAGE_DIR}/notices.cmake
  DEPENDS ${Q2_SOURCE_DIR}/../data/copyright ${Q2_WEB_PAGE_DIR}/runtime_notices.txt
          ${Q2_WEB_PAGE_DIR}/notices.cmake)
add_custom_target(quorv2_site ALL
  DEPENDS ${Q2_WEB_SITE_FILES} ${Q2_WEB_SITE}/icon.png ${Q2_WEB_SITE}/NOTICES.txt)
add_dependencies(quorv2_web quorv2_site)

# The offline copy's worker names every file by its contents: made after everything else, on
# every build (it is rewritten only when a file changed).
add_custom_target(quorv2_page ALL
  COMMAND ${CMAKE_COMMAND} -DSITE=${Q2_WEB_SITE} -DTEMPLATE=${Q2_WEB_PAGE_DIR}/sw.js.in
          -P ${Q2_WEB_PAGE_DIR}/offline.cmake
  DEPENDS ${Q2_WEB_PAGE_DIR}/sw.js.in ${Q2_WEB_PAGE_DIR}/offline.cmake
          ${Q2_WEB_PAGE_DIR}/page_scripts.cmake
  COMMENT "The offline copy's worker")
add_dependencies(quorv2_page quorv2_web quorv2_site)
