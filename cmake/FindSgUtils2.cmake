# SPDX-License-Identifier: MIT
# sg3_utils' library (Debian package libsgutils2-dev): the texts of SCSI
# sense keys and additional sense codes.  Defines SgUtils2_FOUND and the
# target SgUtils2::SgUtils2.  It is linked by name (-lsgutils2), so that a
# static program takes libsgutils2.a and a dynamic one the shared library.
find_path(SgUtils2_INCLUDE_DIR scsi/sg_lib.h)
find_library(SgUtils2_LIBRARY NAMES sgutils2)
include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(SgUtils2 REQUIRED_VARS SgUtils2_LIBRARY SgUtils2_INCLUDE_DIR)
if(SgUtils2_FOUND AND NOT TARGET SgUtils2::SgUtils2)
  get_filename_component(SgUtils2_LIBRARY_DIR ${SgUtils2_LIBRARY} DIRECTORY)
  add_library(SgUtils2::SgUtils2 INTERFACE IMPORTED)
  set_target_properties(SgUtils2::SgUtils2 PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${SgUtils2_INCLUDE_DIR}"
    INTERFACE_LINK_DIRECTORIES "${SgUtils2_LIBRARY_DIR}"
    INTERFACE_LINK_LIBRARIES sgutils2)
endif()
mark_as_advanced(SgUtils2_INCLUDE_DIR SgUtils2_LIBRARY)
