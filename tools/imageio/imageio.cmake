# stack_imageio: reading image files as grey frames, scaling and framing them, for the host
# programs, the host camera library and the test kit (no test framework, no libzint). Each
# format through its own library. Included from every place that needs it; defined once.
if(NOT TARGET stack_imageio)
  find_package(PNG REQUIRED GLOBAL)
  find_package(JPEG REQUIRED GLOBAL)
  find_package(GIF REQUIRED GLOBAL)
  find_package(TIFF REQUIRED GLOBAL)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET GLOBAL libwebp)
  add_library(stack_imageio STATIC ${CMAKE_CURRENT_LIST_DIR}/image_io.cpp ${CMAKE_CURRENT_LIST_DIR}/image_formats.cpp ${CMAKE_CURRENT_LIST_DIR}/image_bmp.cpp
    ${CMAKE_CURRENT_LIST_DIR}/scale.cpp ${CMAKE_CURRENT_LIST_DIR}/framing.cpp)
  target_include_directories(stack_imageio PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)
  target_link_libraries(stack_imageio PUBLIC PNG::PNG m PRIVATE JPEG::JPEG GIF::GIF TIFF::TIFF PkgConfig::WEBP)
endif()
