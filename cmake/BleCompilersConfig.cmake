# The installed package of the GATT and hardware configuration compilers:
#
#   find_package(BleCompilers 1.0 REQUIRED)
#
# gives the imported programs BleCompilers::gattcompile and
# BleCompilers::hwcompile, and the functions of BleCompilersFunctions.cmake
# with which a firmware build compiles its descriptions.
include("${CMAKE_CURRENT_LIST_DIR}/BleCompilersTargets.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/BleCompilersFunctions.cmake")
