# stack_decoder_runner: frames through the decoder's exported interface and still images read
# as a scanner reads a scene, for decode-image, scan and the tests (no test framework, no
# libzint, no decoder: the decoder comes as bound functions). Defined once.
include(${CMAKE_CURRENT_LIST_DIR}/../imageio/imageio.cmake)
if(NOT TARGET stack_decoder_runner)
  add_library(stack_decoder_runner STATIC ${CMAKE_CURRENT_LIST_DIR}/decoder_api.cpp ${CMAKE_CURRENT_LIST_DIR}/still.cpp
    ${CMAKE_CURRENT_LIST_DIR}/library.cpp ${CMAKE_CURRENT_LIST_DIR}/text.cpp ${CMAKE_CURRENT_LIST_DIR}/symbologies.cpp ${CMAKE_CURRENT_LIST_DIR}/properties.cpp)
  target_include_directories(stack_decoder_runner PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include ${PROJECT_SOURCE_DIR}/decoder/include)
  target_link_libraries(stack_decoder_runner PUBLIC stack_imageio ${CMAKE_DL_LIBS})
endif()
