# SPDX-License-Identifier: MIT
# sg3_utils' library (Debian package libsgutils2-dev): the texts of SCSI
# sense keys and additional sense codes.  Defines SgUtils2_FOUND and the
# target SgUtils2::SgUtils2.  The archive libsgutils2.a is linked when it is
# there (the -dev package has it), so that no program loads the shared
# library at its start for texts that only the advice after a failure
# shows; without the archive, the library is linked by name (-lsgutils2).
find_path(SgUtils2_INCLUDE_DIR scsi/sg_lib.h)
find_library(SgUtils2_LIBRARY NAMES sgutils2)
find_library(SgUtils2_ARCHIVE NAMES libsgutils2.a)
include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(SgUtils2 REQUIRED_VARS SgUtils2_LIBRARY SgUtils2_INCLUDE_DIR)
if(SgUtils2_FOUND AND NOT TARGET SgUtils2::SgUtils2)
  add_library(SgUtils2::SgUtils2 INTERFACE IMPORTED)
  set_target_properties(SgUtils2::SgUtils2 PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${SgUtils2_INCLUDE_DIR}")
  if(SgUtils2_ARCHIVE)
    set_target_properties(SgUtils2::SgUtils2 PROPERTIES INTERFACE_LINK_LIBRARIES "${SgUtils2_ARCHIVE}")
  else()
    get_filename_component(SgUtils2_LIBRARY_DIR ${SgUtils2_LIBRARY} DIRECTORY)
    set_target_properties(SgUtils2::SgUtils2 PROPERTIES
      INTERFACE_LINK_DIRECTORIES "${SgUtils2_LIBRARY_DIR}"
      INTERFACE_LINK_LIBRARIES sgutils2)
  endif()
endif()
mark_as_advanced(SgUtils2_INCLUDE_DIR SgUtils2_LIBRARY SgUtils2_ARCHIVE)
