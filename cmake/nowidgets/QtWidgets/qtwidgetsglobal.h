// Shadows Qt Widgets for the libraries that must not use widgets (every folder but window/ and app/):
// every Qt Widgets header includes this one first, so including any of them fails the build there.
#error "Widgets are not allowed in this target: widgets belong in window/ (tavrinshel_window)."
