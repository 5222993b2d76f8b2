# find_package(vexo3): the imported target vexo3::vexo3 (libvexo3.so and vexo3.h).
include(${CMAKE_CURRENT_LIST_DIR}/vexo3Targets.cmake)
