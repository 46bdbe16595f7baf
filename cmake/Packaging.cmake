# Two Debian packages from the install components: clipview (the player, its page, the
# MIME type) and clipseal (the encrypter and cliptool). `scripts/package` runs cpack.
# Library dependencies come from the binaries (dpkg-shlibdeps); the listed ones are what
# the programs need at run time without linking it. The MIME, desktop and icon caches
# are refreshed by the file triggers of shared-mime-info, desktop-file-utils and GTK,
# so the packages carry no maintainer scripts.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME clip)
set(CPACK_PACKAGE_VENDOR "The clipseal developers")
# A project address: the packages are maintained by the team, not by a person.
set(CPACK_PACKAGE_CONTACT "The clipseal developers <clipseal@users.noreply.github.com>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL clipview clipseal)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The revision of the latest entry of data/doc/changelog, which ships in both packages.
if(NOT CLIP_DEBIAN_REVISION)
  set(CLIP_DEBIAN_REVISION 1)
endif()
set(CPACK_DEBIAN_PACKAGE_RELEASE ${CLIP_DEBIAN_REVISION})

set(CPACK_DEBIAN_CLIPVIEW_PACKAGE_NAME clipview)
set(CPACK_DEBIAN_CLIPVIEW_PACKAGE_DEPENDS
    "gstreamer1.0-libav, gstreamer1.0-plugins-good, fonts-wqy-microhei")
# The first line is the summary; CPack indents the rest as Debian wants.
string(CONCAT CPACK_COMPONENT_CLIPVIEW_DESCRIPTION
       "protected video player\n"
       "clipview plays protected video files (.frmv) written by clipseal, decrypting\n"
       "them while they play. It opens .frmv files from the file manager.")

set(CPACK_DEBIAN_CLIPSEAL_PACKAGE_NAME clipseal)
set(CPACK_DEBIAN_CLIPSEAL_PACKAGE_DEPENDS "fonts-wqy-microhei, xdg-utils")
set(CPACK_DEBIAN_CLIPSEAL_PACKAGE_RECOMMENDS clipview)
string(CONCAT CPACK_COMPONENT_CLIPSEAL_DESCRIPTION
       "video encrypter and command-line tool for protected videos\n"
       "clipseal seals FLV, F4V and MP4 videos into protected copies (.frmv) that only\n"
       "clipview plays. cliptool seals, decrypts, examines and serves protected files\n"
       "from a terminal; its serve command uses the player page of clipview.")

include(CPack)
