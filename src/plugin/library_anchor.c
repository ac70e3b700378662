/* The shared library is the whole of fsulink_core; this unit only gives the target a source. */
typedef int fsulink_library_anchor;
