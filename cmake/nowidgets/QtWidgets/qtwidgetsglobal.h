// Shadows Qt Widgets for the targets that must not use widgets (the workspace commands): every Qt
// Widgets header includes this one first, so including any of them fails the build here.
#error "Widgets are not allowed in this target: keep windows in tavrinshel_workspace_ui."
