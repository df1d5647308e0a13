# The page: the two programs as modules of their own names, and the folder
# of static files that any static server serves (build-web/site).
foreach(program TovixCFG TovixRead)
  target_link_options(${program} PRIVATE -sEXPORT_NAME=${program})
endforeach()

set(tovix_page_dir ${CMAKE_BINARY_DIR}/site)
set(tovix_page_files)
foreach(file index.html page.css)
  add_custom_command(OUTPUT ${tovix_page_dir}/${file}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_LIST_DIR}/${file} ${tovix_page_dir}/${file}
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/${file})
  list(APPEND tovix_page_files ${tovix_page_dir}/${file})
endforeach()
foreach(file page.js tovix_host.js)
  add_custom_command(OUTPUT ${tovix_page_dir}/${file}
    COMMAND ${CMAKE_COMMAND} -Dfrom=${CMAKE_CURRENT_LIST_DIR}/${file} -Dto=${tovix_page_dir}/${file}
      -P ${CMAKE_CURRENT_LIST_DIR}/strip_comments.cmake
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/${file} ${CMAKE_CURRENT_LIST_DIR}/strip_comments.cmake)
  list(APPEND tovix_page_files ${tovix_page_dir}/${file})
endforeach()
foreach(program TovixCFG TovixRead)
  add_custom_command(OUTPUT ${tovix_page_dir}/${program}.js ${tovix_page_dir}/${program}.wasm
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${program}> ${tovix_page_dir}/${program}.js
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE_DIR:${program}>/${program}.wasm ${tovix_page_dir}/${program}.wasm
    DEPENDS ${program})
  list(APPEND tovix_page_files ${tovix_page_dir}/${program}.js ${tovix_page_dir}/${program}.wasm)
endforeach()
add_custom_target(tovix_page ALL DEPENDS ${tovix_page_files})
