# Who the programs say they are: the version from project() and the application ID that names
# the menu entry, the icon and the metainfo. Both programs and the packaging read them here.
set(LATTISCOPE_APP_ID io.github.lattiscope.Lattiscope)

add_library(lattiscope_identity INTERFACE)
target_compile_definitions(lattiscope_identity INTERFACE LATTISCOPE_VERSION="${PROJECT_VERSION}"
                                                         LATTISCOPE_APP_ID="${LATTISCOPE_APP_ID}")
